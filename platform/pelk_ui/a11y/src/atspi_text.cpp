/*
 * Converts between byte and character offsets in UTF-8 text and finds the character, word or line
 * around an offset. The counting functions skip continuation bytes without decoding, while span_at
 * decodes the whole text first so that offsets index characters directly. Nothing is kept between
 * calls, so each one scans the text anew.
 */
#include "atspi_text.hpp"

#include <vector>

namespace pelk_ui::atspi {
namespace {

bool continuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

// The lead byte gives the length and the top bits: é is C3 A9, so 0x03 << 6 | 0x29 makes 0xe9. A
// sequence cut off by the end of the text still yields one entry, from the bytes present.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(cp);
        i += len;
    }
    return out;
}

bool space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0;
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += !continuation(c);
    return n;
}

// In "aéb" character 2 is at byte 3, as the second byte of é is skipped before the comparison.
std::size_t byte_of_char(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(static_cast<unsigned char>(text[i]))) continue;
        if (seen == chars) return i;
        ++seen;
    }
    return text.size();
}

std::size_t char_of_byte(std::string_view text, std::size_t byte) {
    if (byte > text.size()) byte = text.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < byte; ++i) n += !continuation(static_cast<unsigned char>(text[i]));
    return n;
}

// A negative start reads from 0, and a reversed range gives an empty string.
std::string char_slice(std::string_view text, std::int64_t start, std::int64_t end) {
    std::size_t total = char_count(text);
    std::size_t from = start < 0 ? 0 : std::min<std::size_t>(std::size_t(start), total);
    std::size_t to = end < 0 ? total : std::min<std::size_t>(std::size_t(end), total);
    if (to <= from) return {};
    std::size_t b0 = byte_of_char(text, from);
    return std::string(text.substr(b0, byte_of_char(text, to) - b0));
}

// In "hi there" the word at 4 is [3, 8), while the space at 2 is a span of its own, [2, 3). In
// "ab\ncd" offsets 0 to 2 all give the line [0, 3).
Span span_at(std::string_view text, std::size_t offset, Granularity granularity) {
    std::vector<char32_t> cps = code_points(text);
    if (offset >= cps.size()) return {cps.size(), cps.size()};
    if (granularity == Granularity::Char) return {offset, offset + 1};
    std::size_t start = offset, end = offset;
    if (granularity == Granularity::Word) {
        if (space(cps[offset])) return {offset, offset + 1};
        while (start > 0 && !space(cps[start - 1])) --start;
        while (end < cps.size() && !space(cps[end])) ++end;
        return {start, end};
    }
    // A line holds its line end, as the readers expect.
    while (start > 0 && cps[start - 1] != '\n') --start;
    while (end < cps.size() && cps[end] != '\n') ++end;
    if (end < cps.size()) ++end;
    return {start, end};
}

}  // namespace pelk_ui::atspi
