#pragma once
// Stable per-user colours for people the runtime's presence data does not colour.

#include <array>
#include <cstdint>
#include <string_view>

namespace pelk_ui::presence {

// An 8-bit RGB colour chosen by an FNV-1a hash of the user id from a fixed set of twelve hues
// that read well on dark surfaces; the same id always gives the same colour.
std::array<std::uint8_t, 3> user_color(std::string_view user_id);

}  // namespace pelk_ui::presence
