/*
 * Makes ids by writing 16 random libsodium bytes as hex behind a prefix for the kind, and hashes
 * bytes with 64-bit FNV-1a, whose low three bits serve as a colour index.
 */
#include "doc/ids.hpp"

#include <array>
#include <cassert>

#include <sodium.h>

#include "base/hex.hpp"

namespace doc {

std::string new_uuid_simple() {
    // A function-local static is initialised once, even with several threads calling, so libsodium
    // is set up before the first bytes are drawn.
    [[maybe_unused]] static const int ready = sodium_init();
    assert(ready >= 0);
    std::array<std::uint8_t, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // Only the high nibble is replaced: 0xAB becomes 0x4B, and the low four bits stay random.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return base::hex_lower(bytes);
}

std::string new_message_id() {
    return "m_" + new_uuid_simple();
}
std::string new_channel_id() {
    return "c_" + new_uuid_simple();
}
std::string new_category_id() {
    return "cat_" + new_uuid_simple();
}

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    // Empty input returns this starting value unchanged, so its colour index is 5 (0x25 & 7).
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint64_t fnv1a64(std::string_view bytes) {
    return fnv1a64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::uint64_t color_index(std::span<const std::uint8_t> bytes) {
    return fnv1a64(bytes) & 7;
}
std::uint64_t color_index(std::string_view bytes) {
    return fnv1a64(bytes) & 7;
}

}  // namespace doc
