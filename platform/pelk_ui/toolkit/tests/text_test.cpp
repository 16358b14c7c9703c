/*
 * Pins down how text is measured, shaped and drawn, from empty strings to glyph fallback. The
 * cases go through a TextRenderer, which gives sizes directly or a shaped layout that answers
 * caret, hit-test and range queries. Offsets into a layout are UTF-8 byte positions, not character
 * counts.
 */
#include <gtest/gtest.h>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_metrics.hpp"
#include "pelk_ui/text_render.hpp"

using namespace pelk_ui;
using namespace pelk_ui::text_render;

namespace {

TEST(toolkit_Text, EmptyTextMeasuresZeroByZero) {
    TextRenderer renderer;
    EXPECT_EQ(renderer.measure("", 15), (Size{0, 0}));
    EXPECT_EQ(renderer.measure_weighted("", 15, 3, 0), (Size{0, 0}));
    EXPECT_EQ(renderer.measure_wrapped("", 15, 0, 100), (Size{0, 0}));
}

TEST(toolkit_Text, MeasuresGrowWithTextSizeAndWeight) {
    TextRenderer renderer;
    Size small = renderer.measure("Hello world", 12);
    Size large = renderer.measure("Hello world", 24);
    EXPECT_GT(small.width, 0);
    EXPECT_GT(small.height, 0);
    EXPECT_NEAR(large.width / small.width, 2.0, 0.02);  // unhinted: linear in size
    EXPECT_GT(renderer.measure("Hello world, again", 12).width, small.width);
    EXPECT_GT(renderer.measure_weighted("Hello world", 12, 3, 0).width, small.width);
    // "Ag" at 15 px is one natural line of Inter.
    Size ag = renderer.measure("Ag", 15);
    EXPECT_GT(ag.height, 15);
    EXPECT_LT(ag.height, 22);
}

TEST(toolkit_Text, WrappingStaysWithinTheWidthAndAddsLines) {
    TextRenderer renderer;
    std::string text = "The quick brown fox jumps over the lazy dog and keeps on running";
    Size one = renderer.measure(text, 15);
    Size wrapped = renderer.measure_wrapped(text, 15, 0, 120);
    EXPECT_LE(wrapped.width, 120);
    // Two lines would be about twice the height of one, so a factor of 2.5 passes only from the
    // third line on.
    EXPECT_GT(wrapped.height, one.height * 2.5);
    Shaped shaped = renderer.shape(text, {15, 0, 0}, 120);
    EXPECT_GE(shaped->line_count(), 3);
    // A word longer than the width still wraps.
    EXPECT_LE(renderer.measure_wrapped(std::string(80, 'w'), 15, 0, 100).width, 100);
}

TEST(toolkit_Text, LayoutsAreCachedByTheirInputs) {
    TextRenderer renderer;
    Shaped a = renderer.shape("cached", {15, 0, 0});
    // A second, temporary renderer must return the very same layout object, so the cache cannot
    // belong to a single renderer.
    Shaped b = TextRenderer().shape("cached", {15, 0, 0});
    Shaped c = renderer.shape("cached", {15, 1, 0});
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
}

TEST(toolkit_Text, LineHeightIsFixedPerSize) {
    struct Row {
        double size, scale, expected;
    };
    // The rows fit 1.25 times the size, rounded up to whole physical pixels: 13 * 1.25 * 1.5 =
    // 24.375, up to 25, and 25 / 1.5 = 50/3. Scale 0 gives the same result as scale 1 would.
    for (Row row : {Row{12, 1, 15}, Row{15, 1, 19}, Row{15, 2, 19}, Row{13, 1.5, 50.0 / 3},
                    Row{11, 0, 14}, Row{0, 1, 0}}) {
        SCOPED_TRACE(row.size);
        EXPECT_DOUBLE_EQ(text_metrics::line_height_px(row.size, row.scale), row.expected);
    }
}

TEST(toolkit_Text, CaretAndHitTestingAgree) {
    TextRenderer renderer;
    Shaped shaped = renderer.shape("héllo wörld", {15, 0, 0});
    Rect caret = shaped->caret_rect(3);  // after "hé" (é is two bytes)
    EXPECT_GT(caret.x0, 0);
    EXPECT_GT(caret.height(), 10);
    // Half a pixel right of the caret is still nearest to that caret, so the hit maps back to byte
    // 3.
    EXPECT_EQ(shaped->index_at({caret.x0 + 0.5, caret.center().y}), 3u);
    // Points beyond either end clamp to the first or last offset, here 0 and 13 bytes.
    EXPECT_EQ(shaped->index_at({-10, 5}), 0u);
    EXPECT_EQ(shaped->index_at({10000, 5}), shaped->text().size());
    auto rects = shaped->range_rects(0, 3);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].x1, caret.x0, 0.01);
}

TEST(toolkit_Text, FallbackFontsCoverSymbolsEmojiAndFullwidthPlus) {
    for (const char* text : {"Ag", "✉ ☰ ☺ ➤ ✕ ▸ ▾", "＋ Category",
                             "😀 👍🏽 🎬 🖼 📄 🔒", "↓ Jump to latest"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(unknown_glyph_count(text), 0);
    }
    // A count above zero here shows that the zeros above do not come from a counter that never
    // moves.
    EXPECT_GT(unknown_glyph_count("\xF0\x9E\xA4\x80"), 0);  // Adlam: in none of our fonts
}

}  // namespace
