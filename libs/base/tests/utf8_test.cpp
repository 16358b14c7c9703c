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
    for (std::uint32_t c : {0x41u, 0xE9u, 0x20ACu, 0x1F44Du}) base::append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x91\x8D");
    EXPECT_TRUE(base::is_valid_utf8(out));
}

}  // namespace
