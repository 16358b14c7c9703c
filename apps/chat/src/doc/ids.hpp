#pragma once
// New ids for messages, channels and categories, and the FNV-1a hash behind colour indexes and
// fallback user ids.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace doc {

// A version-4 UUID from the system's random source: 32 lowercase hex digits, no hyphens.
std::string new_uuid_simple();
std::string new_message_id();   // "m_" + uuid
std::string new_channel_id();   // "c_" + uuid
std::string new_category_id();  // "cat_" + uuid

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);
std::uint64_t fnv1a64(std::string_view bytes);
// fnv1a64 & 7: an index into the theme's eight avatar colours.
std::uint64_t color_index(std::span<const std::uint8_t> bytes);
std::uint64_t color_index(std::string_view bytes);

}  // namespace doc
