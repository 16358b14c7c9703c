#pragma once
// UTF-8 well-formedness: the one check for text that comes in from files, peers and agents, and
// the steps a writer takes to replace ill-formed bytes rather than fail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The sequence starting at `at`: its length when well-formed, else the length of the maximal
// ill-formed prefix (at least 1), which a writer replaces by one U+FFFD.
struct Utf8Step {
    std::size_t length = 1;
    bool valid = false;
};
Utf8Step utf8_step(std::string_view text, std::size_t at);

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Appends the code point as UTF-8; `code_point` must be a scalar value.
void append_utf8(std::string& out, std::uint32_t code_point);

// The first `count` code points of `text`, never cutting a sequence: a lead byte starts a code
// point and the continuation bytes after it belong to it (a stray one belongs to the one before).
std::string first_code_points(std::string_view text, std::size_t count);

// The last `count` code points of `text`, never cutting a sequence: continuation bytes belong to
// the lead byte before them.
std::string last_code_points(std::string_view text, std::size_t count);

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace base
