#pragma once
// AT-SPI counts text in characters (code points); the widget's inputs count in UTF-8 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelk_ui::atspi {

std::size_t char_count(std::string_view text);
// The byte offset of a character offset, clamped to the text.
std::size_t byte_of_char(std::string_view text, std::size_t chars);
// The character offset of a byte offset (one inside a character counts that character).
std::size_t char_of_byte(std::string_view text, std::size_t byte);
// Characters [start, end) of the text; end past the text or negative reads to its end.
std::string char_slice(std::string_view text, std::int64_t start, std::int64_t end);

// What a reader asks for around an offset: AT-SPI's text granularities.
enum class Granularity : std::uint32_t {
    Char = 0,
    Word = 1,
    Sentence = 2,
    Line = 3,
    Paragraph = 4
};

struct Span {
    std::size_t start = 0;  // characters
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

// The character, word (a run without white space), or line around a character offset;
// sentences and paragraphs are taken as lines. An offset at or past the end gives an empty span
// there.
Span span_at(std::string_view text, std::size_t offset, Granularity granularity);

}  // namespace pelk_ui::atspi
