// Cutting a text with "…" to a width.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/ellipsize.hpp"

namespace {

using pelk_ui::text_render::TextRenderer;

// Checks how a name is shortened to fit a column, using widths measured by the same renderer and
// at the same size as the code under test. Two limits work together: a cap of a hundred
// characters, and the column width, which can cut the capped name further. The results are
// inspected as UTF-8 bytes, since a cut in the wrong place would split a character.
constexpr double kSize = 13;

class views_Ellipsize : public ::testing::Test {
  protected:
    TextRenderer renderer;
    double width(const std::string& text) { return renderer.measure(text, kSize).width; }
};

TEST_F(views_Ellipsize, WidthsTable) {
    const std::string text = "general-announcements";
    struct Row {
        const char* name;
        double max_width;
        std::string expected;
    };
    // Limits come from measured strings, so the rows do not depend on one font's numbers. At width
    // 1 the lone ellipsis is returned although it is wider than the limit.
    const std::vector<Row> rows = {
        {"zero width gives the empty text", 0, ""},
        {"negative width gives the empty text", -5, ""},
        {"narrower than the ellipsis gives the ellipsis", 1, "…"},
        {"exactly the text's width keeps it", width(text), text},
        {"wider than the text keeps it", width(text) + 100, text},
        {"exactly a prefix with the ellipsis", width("general…"), "general…"},
        {"just short of it loses a character", width("general…") - 0.01, "genera…"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::ellipsize(renderer, text, kSize, row.max_width), row.expected);
    }
}

TEST_F(views_Ellipsize, CutsAtCodePointsNeverInsideOne) {
    // Two-, three- and four-byte characters.
    const std::string text = "Åsa 日本語の話 🎉🎉🎉 und mehr";
    // The loop stays below the full width, so a cut is due at every step.
    for (double max_width = 2; max_width < width(text); max_width += 3) {
        SCOPED_TRACE(max_width);
        std::string cut = views::ellipsize(renderer, text, kSize, max_width);
        // "…" takes three bytes in UTF-8; a shorter result would make the subtraction below wrap
        // around.
        ASSERT_GE(cut.size(), 3u);
        ASSERT_EQ(cut.substr(cut.size() - 3), "…");
        std::string prefix = cut.substr(0, cut.size() - 3);
        ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
        // The prefix ends on a code point boundary of the text.
        if (prefix.size() < text.size()) {
            // Continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. "Å" is C3
            // 85, so a cut after its first byte would find 0x85 here and fail.
            EXPECT_NE(static_cast<unsigned char>(text[prefix.size()]) & 0xc0, 0x80);
        }
        // A lone ellipsis is exempt, as it may exceed a very small limit.
        if (!prefix.empty()) {
            EXPECT_LE(width(cut), max_width);
        }
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(views_Ellipsize, NamesPastAHundredCharactersAreShownByTheirFirstHundred) {
    struct Row {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The cap counts characters, not bytes: 101 "é" are 202 bytes, of which 200 remain before the
    // ellipsis.
    const Row rows[] = {
        {"100 letters", repeated("a", 100), repeated("a", 100)},
        {"101 letters", repeated("a", 101), repeated("a", 100) + "…"},
        {"60,000 letters", repeated("a", 60000), repeated("a", 100) + "…"},
        {"101 two-byte letters", repeated("é", 101), repeated("é", 100) + "…"},
        {"101 emoji", repeated("🎉", 101), repeated("🎉", 100) + "…"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::shorten_name(row.text), row.shown);
        // A wide column shows the shortened name whole; a narrow one ellipsizes it further.
        EXPECT_EQ(views::ellipsize(renderer, row.text, kSize, 1e6), row.shown);
        EXPECT_LE(width(views::ellipsize(renderer, row.text, kSize, 120)), 120);
    }
}

}  // namespace
