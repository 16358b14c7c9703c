#pragma once
// Bytes as lowercase hexadecimal, the form of every key and id that is shown or stored as text.

#include <cstdint>
#include <span>
#include <string>

namespace base {

// Two digits a byte, most significant nibble first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace base
