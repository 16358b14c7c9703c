/*
 * Gives the mention search and the handlers their character-level view of UTF-8 bytes. Two small
 * decoders read one character forwards or backwards from a byte offset, and the trimming and
 * testing functions are built on them. Offsets are in bytes throughout, and ill-formed bytes count
 * as neither white space nor alphanumeric. The repair step does not use these decoders but the
 * stepping function of base.
 */
#include "actions/unicode_text.hpp"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.hpp"

namespace actions {
namespace {

// A character is at most four bytes: decoding looks at a window that small, so offsets stay
// within ICU's 32-bit indexes whatever the text's length.
struct Decoded {
    UChar32 c = -1;  // negative for ill-formed bytes
    std::size_t len = 1;
};

// Needs pos < text.size(); the callers test this first. For "é" (C3 A9) it returns a length of 2.
Decoded decode_at(std::string_view text, std::size_t pos) {
    std::string_view window = text.substr(pos, 4);
    const auto* s = reinterpret_cast<const std::uint8_t*>(window.data());
    std::int32_t offset = 0;
    UChar32 c;
    U8_NEXT(s, offset, static_cast<std::int32_t>(window.size()), c);
    return {c, static_cast<std::size_t>(offset)};
}

// Needs pos > 0. U8_PREV moves the offset back from the window's end, so the length is what it
// stepped over: with "aé" and pos 3, offset goes from 3 to 1 and the length is 2.
Decoded decode_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos - std::min<std::size_t>(pos, 4);
    std::string_view window = text.substr(start, pos - start);
    const auto* s = reinterpret_cast<const std::uint8_t*>(window.data());
    std::int32_t offset = static_cast<std::int32_t>(window.size());
    UChar32 c;
    U8_PREV(s, 0, offset, c);
    return {c, window.size() - static_cast<std::size_t>(offset)};
}

bool white_space(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    if (base::is_valid_utf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    while (at < text.size()) {
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            out += text[at++];
            continue;
        }
        base::Utf8Step step = base::utf8_step(text, at);
        if (step.valid) {
            out.append(text.substr(at, step.length));
        } else {
            out.append(base::REPLACEMENT_CHARACTER);
        }
        // Advances over valid and invalid steps alike, so one invalid step yields one replacement,
        // whatever its length.
        at += step.length;
    }
    return out;
}

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        Decoded next = decode_at(text, begin);
        if (!white_space(next.c)) break;
        begin += next.len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // The view starts at `begin`, so decoding backwards cannot reach into bytes already
        // trimmed from the front. If everything was white space, `begin` equals `end` and the loop
        // is skipped.
        Decoded previous = decode_before(text.substr(begin), end - begin);
        if (!white_space(previous.c)) break;
        end -= previous.len;
    }
    return std::string(text.substr(begin, end - begin));
}

bool white_space_before(std::string_view text, std::size_t pos) {
    // The start of the text gives false, so extract_mentions has to accept offset 0 by itself.
    if (pos == 0 || pos > text.size()) return false;
    return white_space(decode_before(text, pos).c);
}

bool alphanumeric_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    UChar32 c = decode_at(text, pos).c;
    if (c < 0) return false;
    // The numeric type covers more than decimal digits: "½" and "²" count as well, so a name
    // directly followed by one is not a mention.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_char_boundary(std::string_view text, std::size_t pos) {
    // The end of the text is a boundary, so a name may finish there; an offset beyond it is not.
    if (pos >= text.size()) return pos == text.size();
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) offset 1 holds A9, and A9 &
    // C0 is 80, so it is no boundary.
    return (static_cast<std::uint8_t>(text[pos]) & 0xC0) != 0x80;
}

std::string limit_name(std::string_view name) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (!is_char_boundary(name, at)) continue;
        // Compares before counting, so the cut falls at the start of the first character too many.
        // With a limit of 3, "abcd" stops at offset 3 and gives "abc", while "abc" is returned
        // whole. Characters are code points, so a cut never splits one in valid UTF-8.
        if (chars++ == kMaxNameChars) return std::string(name.substr(0, at));
    }
    return std::string(name);
}

}  // namespace actions
