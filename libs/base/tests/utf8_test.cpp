/*
 * Table-driven checks of the UTF-8 helpers on well-formed and ill-formed text. Validity and step
 * length are tested on the same rows, so the two functions must agree. The cutting tests mirror
 * each other from the front and from the back.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(base_Utf8, StrictValidityAndReplacementSteps) {
    struct Row {
        const char* name;
        std::string_view text;
        bool valid;
        std::size_t first_step;  // length of the step at offset 0
    };
    // Ill-formed rows differ in how far the step gets: E0 80 fails at its second byte and gives 1,
    // while F0 9F 91 runs out of text after three good bytes and gives 3.
    const Row rows[] = {
        {"ascii", "a", true, 1},
        {"two bytes", "\xC3\xA9", true, 2},
        {"four bytes", "\xF0\x9F\x91\x8D", true, 4},
        {"overlong", "\xC0\xAF", false, 1},
        {"overlong three", "\xE0\x80\xAF", false, 1},
        {"surrogate", "\xED\xA0\x80", false, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1},
        {"cut short", "\xF0\x9F\x91", false, 3},
        {"lone continuation", "\x80", false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base::is_valid_utf8(row.text), row.valid);
        auto step = base::utf8_step(row.text, 0);
        EXPECT_EQ(step.valid, row.valid);
        EXPECT_EQ(step.length, row.first_step);
    }
}

TEST(base_Utf8, AppendEncodesEachLength) {
    std::string out;
    // One code point for each encoded length, from one byte to four.
    for (std::uint32_t c : {0x41u, 0xE9u, 0x20ACu, 0x1F44Du}) base::append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x91\x8D");
    EXPECT_TRUE(base::is_valid_utf8(out));
}

TEST(base_Utf8, FirstCodePointsNeverCutASequence) {
    struct Row {
        const char* name;
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    // Some literals are split before a letter from a to f because a hex escape takes every hex
    // digit after it: "\x8Db" would be read as a single escape.
    const Row rows[] = {
        {"empty", "", 3, ""},
        {"none asked", "abc", 0, ""},
        {"shorter than asked", "ab", 5, "ab"},
        {"ascii cut", "abcdef", 3, "abc"},
        {"two bytes whole", "\xC3\xA9\xC3\xA9x", 2, "\xC3\xA9\xC3\xA9"},
        {"four bytes whole",
         "a\xF0\x9F\x91\x8D"
         "b",
         2, "a\xF0\x9F\x91\x8D"},
        {"cut before a sequence", "a\xE2\x82\xAC", 1, "a"},
        {"lone continuation joins the one before",
         "a\x80\x80"
         "b",
         2,
         "a\x80\x80"
         "b"},
        {"cut short sequence counts once",
         "\xF0\x9F"
         "ab",
         2,
         "\xF0\x9F"
         "a"},
    };
    // In the cut short row, F0 9F counts as one code point although it is incomplete, and 'a' is
    // the second.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base::first_code_points(row.text, row.count), row.expected);
    }
}

TEST(base_Utf8, LastCodePointsNeverCutASequence) {
    struct Row {
        const char* name;
        std::string_view text;
        std::size_t count;
        std::string_view expected;
    };
    const Row rows[] = {
        {"empty", "", 3, ""},
        {"none asked", "abc", 0, ""},
        {"shorter than asked", "ab", 5, "ab"},
        {"ascii cut", "abcdef", 3, "def"},
        {"two bytes whole", "x\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"four bytes whole", "ab\xF0\x9F\x91\x8D", 2, "b\xF0\x9F\x91\x8D"},
        {"lone continuation joins the one before", "ab\x80\x80", 1, "b\x80\x80"},
    };
    // For "ab" and two stray continuation bytes, one code point means stepping back over both to
    // 'b'.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(base::last_code_points(row.text, row.count), row.expected);
    }
}

}  // namespace
