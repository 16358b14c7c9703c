/*
 * Looks up each nibble in a digit table, so 0xA5 gives "a5" and empty input an empty string.
 */
#include "base/hex.hpp"

namespace base {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

}  // namespace base
