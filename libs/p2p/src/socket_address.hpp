#pragma once
// Socket addresses as the text of address records: "a.b.c.d:port" or "[v6]:port".

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

namespace p2p {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    bool is_v4() const { return storage.ss_family == AF_INET; }
};

std::optional<SocketAddress> parse_socket_address(const std::string& text);

struct InterfaceAddress {
    std::string ip;
    bool loopback = false;
};

// The "Ip" entries of a record: each address once, loopback last (127.0.0.1 when the list
// has no loopback address).
std::vector<std::string> advertised_addresses(const std::vector<InterfaceAddress>& interfaces,
                                              uint16_t port);

}  // namespace p2p
