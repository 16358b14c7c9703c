#pragma once
// An endpoint is named by its Ed25519 public key; as text, 64 lowercase hex digits.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace p2p {

struct EndpointId {
    std::array<uint8_t, 32> key{};

    std::string to_text() const;
    static base::Result<EndpointId> from_text(std::string_view text);

    auto operator<=>(const EndpointId&) const = default;
    bool operator==(const EndpointId&) const = default;
};

}  // namespace p2p
