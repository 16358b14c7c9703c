#include <gtest/gtest.h>

#include <vector>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

using namespace pelk_ui;
using namespace pelk_ui::surface;

namespace {

const Affine kId = Affine::identity();
const Color kRed = Color::rgb8(255, 0, 0);

TEST(toolkit_RecordingScene, EmptyShapesAreNotRecorded) {
    struct Row {
        const char* name;
        Rect rect;
    };
    const std::vector<Row> rows = {
        {"zero width", {10, 10, 10, 20}},
        {"zero height", {10, 10, 20, 10}},
        {"negative width", {20, 10, 10, 20}},
        {"nan", {0, 0, std::nan(""), 5}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingScene scene;
        scene.fill_rect(kId, row.rect, kRed);
        scene.fill_rounded_rect(kId, row.rect, 4, kRed);
        scene.stroke_rounded_rect(kId, row.rect, 4, 1, kRed);
        EXPECT_TRUE(scene.ops().empty());
    }
    RecordingScene scene;
    scene.fill_circle(kId, {5, 5}, 0, kRed);
    scene.stroke_circle(kId, {5, 5}, 3, 0, kRed);
    scene.stroke_line(kId, {0, 0}, {5, 5}, -1, kRed);
    EXPECT_TRUE(scene.ops().empty());
}

TEST(toolkit_RecordingScene, RadiusIsClampedToHalfTheShorterSide) {
    RecordingScene scene;
    scene.fill_rounded_rect(kId, {0, 0, 100, 20}, 50, kRed);
    scene.fill_rounded_rect(kId, {0, 0, 100, 20}, -3, kRed);
    scene.stroke_rounded_rect(kId, {0, 0, 30, 40}, 6, 1, kRed);
    ASSERT_EQ(scene.ops().size(), 3u);
    EXPECT_EQ(std::get<op::FillRoundedRect>(scene.ops()[0]).radius, 10);
    EXPECT_EQ(std::get<op::FillRoundedRect>(scene.ops()[1]).radius, 0);
    EXPECT_EQ(std::get<op::StrokeRoundedRect>(scene.ops()[2]).radius, 6);
}

TEST(toolkit_RecordingScene, UnmatchedPopIsIgnored) {
    RecordingScene scene;
    scene.pop_clip();
    scene.push_clip(kId, {0, 0, 10, 10});
    scene.push_layer(kId, {0, 0, 10, 10}, 0.5f);
    EXPECT_EQ(scene.clip_depth(), 2);
    scene.pop_clip();
    scene.pop_clip();
    scene.pop_clip();
    EXPECT_EQ(scene.clip_depth(), 0);
    EXPECT_EQ(scene.ops().size(), 4u);
}

TEST(toolkit_RecordingScene, TextIsRecordedWithItsStyle) {
    RecordingScene scene;
    text_render::TextRenderer renderer;
    renderer.draw_text_weighted(scene, Affine::translate(3, 4), "Hello", kRed, 2, 0, 14);
    renderer.draw_text(scene, kId, "", kRed, 14);
    ASSERT_EQ(scene.ops().size(), 1u);
    const auto& text = std::get<op::DrawText>(scene.ops()[0]);
    EXPECT_EQ(text.text, "Hello");
    EXPECT_EQ(text.weight, 2);
    EXPECT_EQ(text.font_size, 14);
    EXPECT_EQ(text.transform, Affine::translate(3, 4));
    EXPECT_EQ(text.size, renderer.measure_weighted("Hello", 14, 2, 0));
}

struct Canvas {
    int width = 160, height = 90;
    int stride = width * 4;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(stride * height, 0);
    std::uint32_t at(int x, int y) const {
        return *reinterpret_cast<const std::uint32_t*>(&pixels[y * stride + x * 4]);
    }
};

void paint_sample(Scene& scene, text_render::TextRenderer& renderer, const ImageHandle& image) {
    scene.fill_rect(kId, {0, 0, 160, 90}, Color::rgb8(20, 22, 30));
    scene.fill_rounded_rect(kId, {8, 8, 80, 40}, 8, Color::rgb8(60, 70, 200));
    scene.stroke_rounded_rect(kId, {8, 8, 80, 40}, 8, 1.5, Color::rgb8(200, 200, 200));
    scene.fill_circle(kId, {120, 30}, 12, Color::rgb8(60, 200, 120));
    scene.stroke_line(kId, {0, 60.5}, {160, 60.5}, 1, Color{1, 1, 1, 0.2f});
    scene.push_clip(kId, {0, 62, 160, 90});
    renderer.draw_text(scene, Affine::translate(10, 64), "Frame 😀 ✉ ＋", Color{1, 1, 1, 1}, 13);
    scene.pop_clip();
    scene.push_layer(kId, {100, 50, 160, 90}, 0.5f);
    scene.draw_image(kId, {110, 55, 150, 85}, image, {0, 0, 2, 2}, 6);
    scene.pop_clip();
}

TEST(toolkit_CairoScene, SameFrameTwiceGivesIdenticalBytes) {
    text_render::TextRenderer renderer;
    std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    ImageHandle image = PaintImage::from_rgba(2, 2, rgba);
    ASSERT_TRUE(image);
    Canvas first, second;
    {
        CairoScene scene(first.pixels.data(), first.width, first.height, first.stride);
        paint_sample(scene, renderer, image);
    }
    {
        CairoScene scene(second.pixels.data(), second.width, second.height, second.stride);
        paint_sample(scene, renderer, image);
    }
    EXPECT_EQ(first.pixels, second.pixels);
    // Something was drawn where the shapes are.
    EXPECT_EQ(first.at(1, 1), 0xff14161eu);
    EXPECT_NE(first.at(40, 24), first.at(1, 1));
    EXPECT_NE(first.at(120, 30), first.at(1, 1));
}

TEST(toolkit_CairoScene, ClipHidesOutsideAndEmptyShapesDrawNothing) {
    Canvas canvas;
    {
        CairoScene scene(canvas.pixels.data(), canvas.width, canvas.height, canvas.stride);
        scene.push_clip(kId, {0, 0, 50, 50});
        scene.fill_rect(kId, {0, 0, 160, 90}, kRed);
        scene.pop_clip();
        scene.pop_clip();  // unmatched: harmless
        scene.fill_rect(kId, {100, 10, 100, 80}, kRed);
        scene.fill_rounded_rect(kId, {120, 10, 110, 80}, 5, kRed);
    }
    EXPECT_EQ(canvas.at(10, 10), 0xffff0000u);
    EXPECT_EQ(canvas.at(60, 60), 0u);
    EXPECT_EQ(canvas.at(100, 40), 0u);
    EXPECT_EQ(canvas.at(115, 40), 0u);
}

TEST(toolkit_CairoScene, LayerAppliesItsOpacity) {
    Canvas canvas;
    {
        CairoScene scene(canvas.pixels.data(), canvas.width, canvas.height, canvas.stride);
        scene.push_layer(kId, {0, 0, 160, 90}, 0.5f);
        scene.fill_rect(kId, {0, 0, 160, 90}, kRed);
        scene.pop_clip();
    }
    std::uint32_t px = canvas.at(5, 5);
    EXPECT_NEAR(static_cast<int>(px >> 24), 128, 1);
}

// Colour emoji are scaled to the text size and drawn from the colour font, also when a text face
// has a plain form of the character and the text asks for emoji presentation.
TEST(toolkit_CairoScene, ColourEmojiAreDrawnInColourAtTheTextSize) {
    text_render::TextRenderer renderer;
    auto render = [&](const char* text) {
        Canvas canvas;
        {
            CairoScene scene(canvas.pixels.data(), canvas.width, canvas.height, canvas.stride);
            renderer.draw_text(scene, Affine::translate(4, 4), text, Color{1, 1, 1, 1}, 15);
        }
        return canvas;
    };
    auto is_red = [](std::uint32_t px) {
        int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        return r > 120 && r > g + 60 && r > b + 60;
    };
    auto count = [&](const Canvas& c, auto pred, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(c.at(x, y));
        return n;
    };
    Canvas emoji = render("\xE2\x9D\xA4\xEF\xB8\x8F");  // ❤️
    Canvas text = render("\xE2\x9D\xA4");                  // ❤ (text presentation)
    EXPECT_GT(count(emoji, is_red, 0, 0, 160, 90), 20);
    EXPECT_EQ(count(text, is_red, 0, 0, 160, 90), 0);
    // Nothing beyond a 15 px glyph's box: the 109 px strike is scaled down.
    auto drawn = [](std::uint32_t px) { return (px >> 24) != 0; };
    EXPECT_EQ(count(emoji, drawn, 30, 0, 160, 90), 0);
    EXPECT_EQ(count(emoji, drawn, 0, 30, 160, 90), 0);
}

TEST(toolkit_PaintImage, RejectsSizesThatDoNotMatchTheBytes) {
    std::vector<std::uint8_t> four(16, 255);
    EXPECT_FALSE(PaintImage::from_rgba(0, 2, four));
    EXPECT_FALSE(PaintImage::from_rgba(3, 2, four));
    auto a = PaintImage::from_rgba(2, 2, four);
    auto b = PaintImage::from_rgba(2, 2, four);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);
    std::vector<std::uint8_t> half = {200, 100, 0, 128};
    auto c = PaintImage::from_rgba(1, 1, half);
    std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(c->pixels.data());
    EXPECT_EQ(px, (128u << 24) | (100u << 16) | (50u << 8) | 0u);
}

}  // namespace
