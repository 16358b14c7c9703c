// Texts of any size draw and leave the surface drawing: layouts taller than cairo's image
// limit, messages of thousands of lines, words of tens of thousands of characters.

#include <gtest/gtest.h>

#include <vector>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

using namespace pelk_ui;
using namespace pelk_ui::text_render;

namespace {

std::string lines_of(int count) {
    std::string text = "top";
    for (int i = 0; i < count; ++i) text += "\nline";
    return text + "\nbottom";
}

TEST(toolkit_TextLimits, LayoutsAroundTheSurfaceLimitDrawAndLeaveTheSceneDrawing) {
    TextRenderer renderer;
    // Lines of 40 px text at about 48 px each: heights on both sides of 4,096 (the largest
    // text image kept) and of 32,767 (cairo's largest image).
    struct Row {
        const char* name;
        int lines;
    };
    const Row rows[] = {{"one screen", 10},
                        {"just under a kept image", 80},
                        {"just over a kept image", 90},
                        {"just under cairo's limit", 670},
                        {"just over cairo's limit", 690},
                        {"three times cairo's limit", 2100}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto shaped = renderer.shape(lines_of(row.lines), {40, 0, 0});
        std::vector<std::uint8_t> pixels(200 * 4 * 100, 0);
        surface::CairoScene scene(pixels.data(), 200, 100, 200 * 4);
        // Scrolled so that the last lines are in view.
        double y = 100 - shaped->size().height;
        scene.draw_text(Affine::identity(), {0, y}, *shaped, Color{1, 1, 1, 1});
        scene.fill_rect(Affine::identity(), Rect{150, 0, 200, 10}, Color{1, 0, 0, 1});
        scene.flush();
        bool any_text = false;
        for (int py = 0; py < 100 && !any_text; ++py)
            for (int px = 0; px < 140 && !any_text; ++px)
                any_text = pixels[(py * 200 + px) * 4 + 1] > 128;
        EXPECT_TRUE(any_text) << "the bottom of the text is not drawn";
        // Painting after the text still works: BGRA in memory, red at byte 2.
        EXPECT_EQ(pixels[(5 * 200 + 175) * 4 + 2], 255);
    }
}

TEST(toolkit_TextLimits, DisplayedTextKeepsTheFirstThousandLinesAndBreaksLongRuns) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t lines;   // line ends in what is shown
        bool ellipsis;       // ends with a line "…"
        std::size_t breaks;  // invisible breaks inserted
    };
    const Row rows[] = {
        {"short", "hello\nworld", 1, false, 0},
        {"999 line ends", lines_of(997), 998, false, 0},
        {"2,001 lines", lines_of(1999), 1000, true, 0},
        {"a run of 1,000", std::string(1000, 'x'), 0, false, 0},
        {"a run of 1,001", std::string(1001, 'x'), 0, false, 1},
        {"a run of 60,000", std::string(60000, 'x'), 0, false, 59},
        {"runs broken by spaces", std::string(900, 'x') + " " + std::string(900, 'y'), 0, false, 0},
        {"a run of two-byte letters",
         [] {
             std::string s;
             for (int i = 0; i < 1500; ++i) s += "é";
             return s;
         }(),
         0, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = display_limited(row.text).value_or(row.text);
        EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n')),
                  row.lines);
        EXPECT_EQ(shown.size() >= 4 && shown.substr(shown.size() - 4) == "\n…", row.ellipsis);
        std::size_t breaks = 0;
        for (std::size_t at = shown.find("\u200B"); at != std::string::npos;
             at = shown.find("\u200B", at + 1))
            ++breaks;
        EXPECT_EQ(breaks, row.breaks);
        EXPECT_EQ(display_limited(row.text).has_value(), row.ellipsis || row.breaks > 0);
    }
}

TEST(toolkit_TextLimits, AHugeWordAndAHugeMessageMeasureAndDrawBounded) {
    TextRenderer renderer;
    std::string word(60000, 'w');
    Size word_size = renderer.measure_wrapped(word, 15, 0, 600);
    EXPECT_LE(word_size.width, 600);
    EXPECT_GT(word_size.height, 15 * 60);  // wrapped into many lines, none lost
    Size lines = renderer.measure_wrapped(lines_of(2000), 15, 0, 600);
    Size thousand = renderer.measure_wrapped(lines_of(998) + "\n…", 15, 0, 600);
    EXPECT_EQ(lines.height, thousand.height)
        << "only the first 1,000 lines and the ellipsis are laid out";
    surface::RecordingScene scene;
    renderer.draw_wrapped(scene, Affine::identity(), word, Color{1, 1, 1, 1}, 15, 0, 600);
    renderer.draw_text(scene, Affine::identity(), word, Color{1, 1, 1, 1}, 15);
    EXPECT_EQ(scene.ops().size(), 2u);
}

}  // namespace
