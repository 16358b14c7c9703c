/*
 * Checks the two scenes that take drawing calls. RecordingScene is judged by its list of ops,
 * which shows what calls are dropped and how their arguments are adjusted; CairoScene paints into
 * memory owned by the test and is judged by its pixels. For scaled pictures and rounded outlines
 * the expected pixels are painted with plain cairo calls, then compared with several frames in a
 * row, each drawn by a new scene over a fresh background. Anything reused between frames therefore
 * outlives the scene. Each CairoScene sits in a block of its own, so that it is gone before its
 * pixels are read.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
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
    // A Rect is given by its corners, not by a corner and a size, so {10, 10, 10, 20} has no
    // width. The last row matters because comparisons with NaN are false: a test such as width <=
    // 0 would let it through.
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
    // The same holds for shapes without a Rect: a radius of 0, a line width of 0 and a negative
    // line width each leave nothing to draw.
    RecordingScene scene;
    scene.fill_circle(kId, {5, 5}, 0, kRed);
    scene.stroke_circle(kId, {5, 5}, 3, 0, kRed);
    scene.stroke_line(kId, {0, 0}, {5, 5}, -1, kRed);
    EXPECT_TRUE(scene.ops().empty());
}

// The shorter side of 20 allows a radius of at most 10, so 50 becomes 10 and -3 becomes 0. For 30
// by 40 the bound is 15, and 6 passes unchanged.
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

// Clips and layers share one stack, and pop_clip ends either. Of the four pops, the first and the
// last find it empty: they are not recorded and do not take the depth below zero, which leaves two
// pushes and two pops, four ops.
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
    // The weight and the argument after it come before the font size here, while measure_weighted
    // below takes the font size first. The recorded size must equal what measuring the same text
    // gives.
    renderer.draw_text_weighted(scene, Affine::translate(3, 4), "Hello", kRed, 2, 0, 14);
    // An empty string records nothing, so the one op belongs to the call above.
    renderer.draw_text(scene, kId, "", kRed, 14);
    ASSERT_EQ(scene.ops().size(), 1u);
    const auto& text = std::get<op::DrawText>(scene.ops()[0]);
    EXPECT_EQ(text.text, "Hello");
    EXPECT_EQ(text.weight, 2);
    EXPECT_EQ(text.font_size, 14);
    EXPECT_EQ(text.transform, Affine::translate(3, 4));
    EXPECT_EQ(text.size, renderer.measure_weighted("Hello", 14, 2, 0));
}

// A picture in memory, clear at first. Members are initialised in the order they are declared, and
// stride needs width while pixels needs stride and height, so their order must be kept.
struct Canvas {
    int width = 160, height = 90;
    int stride = width * 4;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(stride * height, 0);
    // Reads a whole ARGB32 pixel as one number, with alpha in the top byte and the colours
    // premultiplied by it. There is no bounds check: x and y must lie inside the canvas.
    std::uint32_t at(int x, int y) const {
        return *reinterpret_cast<const std::uint32_t*>(&pixels[y * stride + x * 4]);
    }
};

// Paints one frame with fills, outlines, a clip, a layer, text with emoji and a picture, so that a
// kind of drawing that varies from frame to frame shows up. Both pushes are matched by pop_clip,
// which leaves the scene's stack as it was.
void paint_sample(Scene& scene, text_render::TextRenderer& renderer, const ImageHandle& image) {
    scene.fill_rect(kId, {0, 0, 160, 90}, Color::rgb8(20, 22, 30));
    scene.fill_rounded_rect(kId, {8, 8, 80, 40}, 8, Color::rgb8(60, 70, 200));
    scene.stroke_rounded_rect(kId, {8, 8, 80, 40}, 8, 1.5, Color::rgb8(200, 200, 200));
    scene.fill_circle(kId, {120, 30}, 12, Color::rgb8(60, 200, 120));
    // A line of width 1 centred on 60.5 covers the pixel row 60 exactly, without being smeared
    // over two rows.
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
    std::vector<std::uint8_t> rgba = {255, 0, 0,   255, 0,   255, 0,   255,
                                      0,   0, 255, 255, 255, 255, 255, 128};
    ImageHandle image = PaintImage::from_rgba(2, 2, rgba);
    ASSERT_TRUE(image);
    // Two canvases but one renderer and one image, so whatever either of them keeps from the first
    // frame is used in the second.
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
    // (40, 24) is inside the rounded rectangle and (120, 30) is the centre of the circle, while
    // (1, 1) shows the bare background, 20, 22, 30 in hexadecimal.
    EXPECT_NE(first.at(40, 24), first.at(1, 1));
    EXPECT_NE(first.at(120, 30), first.at(1, 1));
}

// What drawing a picture was before scaled pictures were kept: cairo scaling it in place
// through the rounded clip.
void draw_scaled_in_place(std::vector<std::uint8_t>& pixels, int width, int height, const Affine& t,
                          const Rect& dest, const PaintImage& image, const Rect& source,
                          double radius) {
    // The surface borrows the vector's memory and paints straight into it, so the vector must not
    // be resized while the surface lives.
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        pixels.data(), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cr = cairo_create(target);
    // cairo wants a pointer it may write through, but the picture is used only as a source and is
    // not changed.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(image.pixels.data()), CAIRO_FORMAT_ARGB32, image.width,
        image.height, image.stride);
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.e, t.f};
    cairo_set_matrix(cr, &m);
    // The radius is limited with the library's own helper before the arcs are built; one larger
    // than half a side would make them overlap.
    radius = clamp_radius(dest, radius);
    // Starts without a current point, so that no line leads into the first arc. The arcs go
    // clockwise from the top right corner, and cairo joins each to the next with a straight edge.
    cairo_new_sub_path(cr);
    cairo_arc(cr, dest.x1 - radius, dest.y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, dest.x1 - radius, dest.y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, dest.x0 + radius, dest.y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, dest.x0 + radius, dest.y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_clip(cr);
    // The clip is already fixed in dest's coordinates, so these calls move only the picture. A
    // source point is shifted by -source, scaled, then moved to dest. For source {0, 12, 64, 28}
    // and dest {4, 40, 124, 70} the scale is 1.875 both ways, taking y = 12 to 40 and y = 28 to
    // 70.
    cairo_translate(cr, dest.x0, dest.y0);
    cairo_scale(cr, dest.width() / source.width(), dest.height() / source.height());
    cairo_translate(cr, -source.x0, -source.y0);
    cairo_set_source_surface(cr, picture, 0, 0);
    // Repeats the edge pixels outwards, so bilinear sampling at the border does not mix in
    // transparency. This and the filter belong to the current source and have to follow
    // cairo_set_source_surface.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(target);
}

TEST(toolkit_CairoScene, AScaledPicturePaintsTheSamePixelsFrameAfterFrame) {
    // A picture with detail in every pixel, so any other sampling would show.
    std::vector<std::uint8_t> rgba(64 * 48 * 4);
    // Red and green jump by 37 and 11 from one pixel to the next, wrapping at 256, and blue climbs
    // by 4 along each row, so a shift of even part of a pixel changes the result.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        std::size_t p = i / 4;
        rgba[i] = static_cast<std::uint8_t>(p * 37 % 256);
        rgba[i + 1] = static_cast<std::uint8_t>(p * 11 % 256);
        rgba[i + 2] = static_cast<std::uint8_t>(p % 64 * 4);
        rgba[i + 3] = 255;
    }
    ImageHandle image = PaintImage::from_rgba(64, 48, rgba);
    ASSERT_TRUE(image);
    struct Row {
        const char* name;
        Affine transform;
        Rect dest;
        Rect source;
        double radius;
    };
    // The rows vary one thing after another: whole and fractional corners, a crop, enlarging, a
    // scaled window and a shift by half a pixel. Every dest must stay within the 160 by 120 canvas
    // after its transform to be compared in full.
    const std::vector<Row> rows = {
        {"shrunk into whole pixels", kId, {10, 10, 42, 34}, {0, 0, 64, 48}, 6},
        {"on a fractional corner with a fractional size",
         kId,
         {10.3, 7.6, 45.45, 31.2},
         {0, 0, 64, 48},
         5},
        {"cropped to cover a wide tile", kId, {4, 40, 124, 70}, {0, 12, 64, 28}, 8},
        {"enlarged", kId, {2.5, 2.5, 158.5, 118.5}, {0, 0, 64, 48}, 14},
        {"in a window scaled by 1.5", Affine::scale(1.5), {5.25, 4.5, 60, 44}, {0, 0, 64, 48}, 6},
        {"moved by a translation", Affine::translate(30.5, 12), {0, 0, 50, 40}, {0, 0, 64, 48}, 0},
    };
    constexpr int kW = 160, kH = 120;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The grey fill is not zero, so a corner that should have been clipped, or a pixel touched
        // outside dest, differs from the expected picture.
        std::vector<std::uint8_t> expected(kW * kH * 4, 0x40);
        draw_scaled_in_place(expected, kW, kH, row.transform, row.dest, *image, row.source,
                             row.radius);
        // The first frame fills what the next ones reuse: they give the same bytes, and
        // those differ from scaling in place only by the resampler's rounding (it steps
        // through a row from where each span starts).
        std::vector<std::uint8_t> first;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            std::vector<std::uint8_t> drawn(kW * kH * 4, 0x40);
            {
                CairoScene scene(drawn.data(), kW, kH, kW * 4);
                scene.draw_image(row.transform, row.dest, image, row.source, row.radius);
            }
            // Frame 0 is compared with itself and passes; the equality says something from frame 1
            // on. The comparison with the expected picture counts for all three.
            if (frame == 0) first = drawn;
            EXPECT_TRUE(drawn == first);
            int largest = 0;
            for (std::size_t i = 0; i < drawn.size(); ++i)
                largest = std::max(largest, std::abs(int(drawn[i]) - int(expected[i])));
            EXPECT_LE(largest, 2);
        }
    }

    // The next video picture in the same tile is painted, not the one kept for the last.
    std::vector<std::uint8_t> inverted(rgba);
    for (std::size_t i = 0; i < inverted.size(); i += 4)
        inverted[i] = static_cast<std::uint8_t>(255 - inverted[i]);
    ImageHandle next = PaintImage::from_rgba(64, 48, inverted);
    std::vector<std::uint8_t> expected(kW * kH * 4, 0x40), drawn(kW * kH * 4, 0x40);
    draw_scaled_in_place(expected, kW, kH, kId, rows[0].dest, *next, rows[0].source,
                         rows[0].radius);
    {
        CairoScene scene(drawn.data(), kW, kH, kW * 4);
        scene.draw_image(kId, rows[0].dest, next, rows[0].source, rows[0].radius);
    }
    int largest = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        largest = std::max(largest, std::abs(int(drawn[i]) - int(expected[i])));
    EXPECT_LE(largest, 2);
}

TEST(toolkit_CairoScene, ALargeTranslucentOutlineGivesCairosOwnStrokeFrameAfterFrame) {
    struct Row {
        const char* name;
        Affine transform;
        Rect rect;
        double radius, width;
        Color color;
    };
    // Every colour here is translucent and every radius is below half the shorter side. The
    // reference path does not clamp the radius, so a larger one would need clamping there first.
    const std::vector<Row> rows = {
        {"a call tile's hairline", kId, {20.4, 30.7, 420.9, 290.2}, 14, 1, Color{1, 1, 1, 0.1f}},
        {"the same tile a quarter pixel over",
         kId,
         {20.65, 30.7, 421.15, 290.2},
         14,
         1,
         Color{1, 1, 1, 0.1f}},
        {"a muted ring", kId, {300.5, 12.25, 690.5, 380}, 12, 1.5, Color{1, 1, 1, 0.2f}},
        {"a dark outline, wide", kId, {5, 5, 600.3, 395.8}, 16, 2.5, Color{0, 0, 0, 0.6f}},
        {"in a window scaled by 1.5",
         Affine::scale(1.5),
         {10.3, 10.6, 300, 200},
         14,
         1,
         Color{1, 1, 1, 0.1f}},
        {"moved by whole pixels",
         Affine::translate(7, 3),
         {10.3, 10.6, 400, 300},
         14,
         1,
         Color{0.2f, 0.6f, 0.9f, 0.5f}},
    };
    constexpr int kW = 700, kH = 400;
    // An opaque pattern with many different values, so the outline is blended with many
    // backgrounds and a difference in rounding has a chance to show. It is built anew for each
    // use.
    auto background = [&] {
        std::vector<std::uint8_t> pixels(kW * kH * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            std::size_t p = i / 4;
            pixels[i] = static_cast<std::uint8_t>(p * 37 % 256);
            pixels[i + 1] = static_cast<std::uint8_t>(p * 11 % 256);
            pixels[i + 2] = static_cast<std::uint8_t>(p / kW % 256);
            pixels[i + 3] = 255;
        }
        return pixels;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> expected = background();
        {
            cairo_surface_t* target = cairo_image_surface_create_for_data(
                expected.data(), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
            cairo_t* cr = cairo_create(target);
            // The two zeros leave out shear and rotation: a row may scale and move, but a rotated
            // one would give a wrong reference.
            cairo_matrix_t m{row.transform.a, 0, 0, row.transform.d, row.transform.e,
                             row.transform.f};
            cairo_set_matrix(cr, &m);
            const Rect& r = row.rect;
            cairo_new_sub_path(cr);
            cairo_arc(cr, r.x1 - row.radius, r.y0 + row.radius, row.radius, -M_PI / 2, 0);
            cairo_arc(cr, r.x1 - row.radius, r.y1 - row.radius, row.radius, 0, M_PI / 2);
            cairo_arc(cr, r.x0 + row.radius, r.y1 - row.radius, row.radius, M_PI / 2, M_PI);
            cairo_arc(cr, r.x0 + row.radius, r.y0 + row.radius, row.radius, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
            cairo_set_source_rgba(cr, row.color.r, row.color.g, row.color.b, row.color.a);
            // The width is in the units of the row's transform, so in the window scaled by 1.5 a
            // width of 1 covers 1.5 pixels.
            cairo_set_line_width(cr, row.width);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
            cairo_destroy(cr);
            // Finishes pending drawing before the vector is read; the surface does not own that
            // memory, so destroying it leaves the pixels in place.
            cairo_surface_flush(target);
            cairo_surface_destroy(target);
        }
        // The first frame keeps the coverage the next ones composite.
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(frame);
            // Each frame needs a fresh background: a translucent outline drawn over the last one
            // would grow stronger with every frame.
            std::vector<std::uint8_t> drawn = background();
            {
                CairoScene scene(drawn.data(), kW, kH, kW * 4);
                scene.stroke_rounded_rect(row.transform, row.rect, row.radius, row.width,
                                          row.color);
            }
            // Exact equality, with none of the tolerance the scaled pictures get, and from the
            // first frame on, so the frame that fills the kept coverage and those that reuse it
            // are held to the same bytes.
            EXPECT_TRUE(drawn == expected);
        }
    }
}

TEST(toolkit_CairoScene, ClipHidesOutsideAndEmptyShapesDrawNothing) {
    Canvas canvas;
    {
        CairoScene scene(canvas.pixels.data(), canvas.width, canvas.height, canvas.stride);
        scene.push_clip(kId, {0, 0, 50, 50});
        scene.fill_rect(kId, {0, 0, 160, 90}, kRed);
        scene.pop_clip();
        scene.pop_clip();  // unmatched: harmless
        // No clip is left at this point, so these two shapes stay invisible only because they are
        // empty: the first has no width, and the second has its right edge left of its left one.
        scene.fill_rect(kId, {100, 10, 100, 80}, kRed);
        scene.fill_rounded_rect(kId, {120, 10, 110, 80}, 5, kRed);
    }
    // Opaque red inside the clip; (60, 60) is within the filled rectangle but outside the clip, so
    // it stays clear.
    EXPECT_EQ(canvas.at(10, 10), 0xffff0000u);
    EXPECT_EQ(canvas.at(60, 60), 0u);
    EXPECT_EQ(canvas.at(100, 40), 0u);
    // x = 115 lies between the swapped edges 110 and 120, where a scene that put them in order
    // would have painted.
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
    // Half of 255 is 127.5, so either rounding is accepted. The canvas was clear before, so its
    // alpha is the layer's opacity alone.
    EXPECT_NEAR(static_cast<int>(px >> 24), 128, 1);
}

// Colour emoji are scaled to the text size and drawn from the colour font, also when a text face
// has a plain form of the character and the text asks for emoji presentation.
TEST(toolkit_CairoScene, ColourEmojiAreDrawnInColourAtTheTextSize) {
    text_render::TextRenderer renderer;
    // Draws white text at size 15 from (4, 4) on a clear canvas of its own, so anything red can
    // only come from a colour glyph.
    auto render = [&](const char* text) {
        Canvas canvas;
        {
            CairoScene scene(canvas.pixels.data(), canvas.width, canvas.height, canvas.stride);
            renderer.draw_text(scene, Affine::translate(4, 4), text, Color{1, 1, 1, 1}, 15);
        }
        return canvas;
    };
    // Red has to lead both other channels by more than 60. White text and its softened edges have
    // three equal channels and do not count.
    auto is_red = [](std::uint32_t px) {
        int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
        return r > 120 && r > g + 60 && r > b + 60;
    };
    // Counts matching pixels from (x0, y0) up to but not including (x1, y1).
    auto count = [&](const Canvas& c, auto pred, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pred(c.at(x, y));
        return n;
    };
    // Both strings hold the same heart, U+2764. The first adds U+FE0F, which asks for emoji
    // presentation; without it the plain form takes the text colour.
    Canvas emoji = render("\xE2\x9D\xA4\xEF\xB8\x8F");  // ❤️
    Canvas text = render("\xE2\x9D\xA4");               // ❤ (text presentation)
    EXPECT_GT(count(emoji, is_red, 0, 0, 160, 90), 20);
    EXPECT_EQ(count(text, is_red, 0, 0, 160, 90), 0);
    // Nothing beyond a 15 px glyph's box: the 109 px strike is scaled down.
    auto drawn = [](std::uint32_t px) { return (px >> 24) != 0; };
    // The glyph starts near x = 4 and is about 15 wide, so it ends well before 30. Left at 109
    // pixels it would reach past 100 and fail here.
    EXPECT_EQ(count(emoji, drawn, 30, 0, 160, 90), 0);
    EXPECT_EQ(count(emoji, drawn, 0, 30, 160, 90), 0);
}

TEST(toolkit_PaintImage, RejectsSizesThatDoNotMatchTheBytes) {
    // Sixteen bytes are four pixels: right for 2 by 2, too few for 3 by 2, which needs 24. A width
    // of 0 is refused as well.
    std::vector<std::uint8_t> four(16, 255);
    EXPECT_FALSE(PaintImage::from_rgba(0, 2, four));
    EXPECT_FALSE(PaintImage::from_rgba(3, 2, four));
    auto a = PaintImage::from_rgba(2, 2, four);
    auto b = PaintImage::from_rgba(2, 2, four);
    ASSERT_TRUE(a && b);
    // Equal bytes still give different ids: an id stands for one image made, not for its content.
    EXPECT_NE(a->id, b->id);
    std::vector<std::uint8_t> half = {200, 100, 0, 128};
    auto c = PaintImage::from_rgba(1, 1, half);
    std::uint32_t px = *reinterpret_cast<const std::uint32_t*>(c->pixels.data());
    // from_rgba multiplies each colour by alpha and reorders the bytes into one ARGB number: 200 *
    // 128 / 255 is about 100.4, stored as 100, and 100 * 128 / 255 about 50.2, stored as 50.
    EXPECT_EQ(px, (128u << 24) | (100u << 16) | (50u << 8) | 0u);
}

}  // namespace
