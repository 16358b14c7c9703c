/*
 * Parses "host:port" text into socket addresses and builds the list of addresses an endpoint
 * advertises. Both work on plain values, touch no shared state and do no name lookup.
 */
#include "socket_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace p2p {

std::optional<SocketAddress> parse_socket_address(const std::string& text) {
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:443"
    // splits into "[::1]" and "443".
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
    std::string host = text.substr(0, colon);
    std::string port_text = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be a number from 1 to 65535: "80x" fails because parsing stops before
    // the x.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port == 0 ||
        port > 65535)
        return std::nullopt;
    SocketAddress out;
    // IPv6 needs its brackets. A bare "::1:443" has the host "::1", which fails as IPv4 below.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<uint16_t>(port));
        if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a6->sin6_addr) != 1)
            return std::nullopt;
        out.length = sizeof(sockaddr_in6);
        return out;
    }
    auto* a4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return std::nullopt;
    out.length = sizeof(sockaddr_in);
    return out;
}

std::vector<std::string> advertised_addresses(const std::vector<InterfaceAddress>& interfaces,
                                              uint16_t port) {
    std::string suffix = ":" + std::to_string(port);
    std::vector<std::string> outer, loop;
    for (const auto& it : interfaces) {
        auto& bucket = it.loopback ? loop : outer;
        std::string text = it.ip + suffix;
        // Repeats are dropped while the order of first appearance is kept.
        if (std::find(bucket.begin(), bucket.end(), text) == bucket.end()) bucket.push_back(text);
    }
    if (loop.empty()) loop.push_back("127.0.0.1" + suffix);
    outer.insert(outer.end(), loop.begin(), loop.end());
    return outer;
}

}  // namespace p2p
