#pragma once
// Clock, ids and the QUIC/TLS set-up shared by the endpoint's I/O code.

#include <cstddef>
#include <cstdint>

namespace p2p {

// Our connection ids all have this length, so short headers can be routed.
inline constexpr size_t CID_LEN = 16;

uint64_t quic_now();

}  // namespace p2p
