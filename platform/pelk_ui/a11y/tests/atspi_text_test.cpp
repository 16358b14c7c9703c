/*
 * Checks the arithmetic between character offsets and UTF-8 byte offsets, the clamping of slices,
 * and the spans found around an offset. The conversions are checked in both directions on the same
 * rows, and the slices and spans are given in characters with an exclusive end.
 */
#include <gtest/gtest.h>

#include "atspi_text.hpp"

namespace {

using namespace pelk_ui::atspi;

TEST(atspi_Text, CharacterOffsetsAndByteOffsetsAgree) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t chars;
        std::size_t byte;  // of character 2
    };
    // "é" takes bytes 1 and 2, so character 2 of "héllo" starts at byte 3. An offset past the end
    // gives the byte length, as with "a".
    const Row rows[] = {
        {"plain", "hello", 5, 2},
        {"two-byte letters", "héllo", 5, 3},
        {"an emoji of four bytes first", "😀ab", 3, 5},
        {"shorter than the offset", "a", 1, 1},
        {"empty", "", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(char_count(row.text), row.chars);
        EXPECT_EQ(byte_of_char(row.text, 2), row.byte);
        EXPECT_EQ(char_of_byte(row.text, row.byte), std::min<std::size_t>(2, row.chars));
    }
    // A byte inside a character counts that character.
    EXPECT_EQ(char_of_byte("😀ab", 2), 1u);
}

// A negative end means the end of the text, a negative start means 0, and an end before the start
// gives an empty slice.
TEST(atspi_Text, SlicesClampToTheText) {
    EXPECT_EQ(char_slice("héllo", 1, 3), "él");
    EXPECT_EQ(char_slice("héllo", 0, -1), "héllo");
    EXPECT_EQ(char_slice("héllo", 3, 99), "lo");
    EXPECT_EQ(char_slice("héllo", 4, 2), "");
    EXPECT_EQ(char_slice("héllo", -5, 1), "h");
}

TEST(atspi_Text, SpansAroundAnOffset) {
    // The line end sits at 8 and belongs to the first line, so the second starts at 9 and the text
    // ends at 20.
    const std::string text = "hi there\nsecond line";
    struct Row {
        const char* name;
        std::size_t offset;
        Granularity granularity;
        Span expected;
    };
    const Row rows[] = {
        {"a character", 3, Granularity::Char, {3, 4}},
        {"a word from its middle", 5, Granularity::Word, {3, 8}},
        {"a space is its own word", 2, Granularity::Word, {2, 3}},
        {"the first line with its line end", 4, Granularity::Line, {0, 9}},
        {"the last line", 12, Granularity::Line, {9, 20}},
        {"a sentence reads as a line", 12, Granularity::Sentence, {9, 20}},
        {"past the end", 40, Granularity::Word, {20, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(span_at(text, row.offset, row.granularity), row.expected);
    }
}

}  // namespace
