#pragma once
// A key pair held by someone else (a device identity): the public half and a way to sign.
// The endpoint never sees the secret.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "p2p/endpoint_id.hpp"

namespace p2p {

struct EndpointKey {
    EndpointId id;
    // The Ed25519 signature of the bytes; called on the endpoint's I/O thread.
    std::function<std::array<uint8_t, 64>(std::span<const uint8_t>)> sign;
};

}  // namespace p2p
