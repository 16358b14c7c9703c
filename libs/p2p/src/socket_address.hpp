#pragma once
// Socket addresses as the text of address records: "a.b.c.d:port" or "[v6]:port".

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>

namespace p2p {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool is_v4() const { return storage.ss_family == AF_INET; }
};

std::optional<SocketAddress> parse_socket_address(const std::string& text);
std::string format_socket_address(const sockaddr* addr);

}  // namespace p2p
