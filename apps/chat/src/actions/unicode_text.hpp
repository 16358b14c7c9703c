#pragma once
// Unicode character classes over UTF-8 text, as the handlers and the mention extractor need
// them. Bytes that are not well-formed UTF-8 belong to no class.

#include <cstddef>
#include <string>
#include <string_view>

namespace actions {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, as the JSON writer would
// write it; well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// The text without Unicode White_Space at either end.
std::string trim_white_space(std::string_view text);

// Channel and category names are at most this many characters (code points) long.
inline constexpr std::size_t kMaxNameChars = 100;
// The name cut to its first kMaxNameChars characters.
std::string limit_name(std::string_view name);

// The character that ends at byte `pos` is White_Space; false at 0.
bool white_space_before(std::string_view text, std::size_t pos);
// The character that starts at byte `pos` is Alphabetic or has a numeric type; false at the end.
bool alphanumeric_at(std::string_view text, std::size_t pos);
// `pos` is the end of the text or the first byte of a character (not a continuation byte).
bool is_char_boundary(std::string_view text, std::size_t pos);

}  // namespace actions
