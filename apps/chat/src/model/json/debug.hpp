#pragma once
// Pieces of the records' debug texts: Name { field: value, ... }, texts quoted with escapes.

#include <string>
#include <string_view>

namespace model::json {

// "text" with the quotation mark, backslash and control characters escaped (\n, \u{7f}, ...);
// a bad UTF-8 sequence shows as U+FFFD.
void append_debug_string(std::string& out, std::string_view text);

}  // namespace model::json
