/*
 * Checks that a widget is drawn into a PNG of the right size and colours, and that bad sizes and
 * paths are refused. A frame is created from a size in units and a theme whose scale turns units
 * into pixels. Sync, layout and draw then run on a Swatch, which records the calls, and the
 * written picture is read back. Each test works in a temporary directory of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "pelk_ui/shot_frame.hpp"
#include "support.hpp"
#include "test_support/png.hpp"

namespace {

using namespace pelk_ui;
using launch::ShotFrame;
using runtime_test_support::Swatch;

namespace fs = std::filesystem;

// Clamping first keeps the product within 0 to 255, so the cast cannot wrap; 0.5 gives 127.5 and
// rounds to 128. Alpha is dropped.
std::array<std::uint8_t, 3> rgb8(const Color& c) {
    auto channel = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

class runtime_Shot : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array.
        char pattern[] = "/tmp/shot_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(runtime_Shot, RendersAFreshDocumentIntoAPngOfTheRequestedSize) {
    const std::tuple<const char*, std::uint32_t, std::uint32_t, float> rows[] = {
        {"default size", 1280, 800, 1.0f},
        {"small", 64, 48, 1.0f},
        {"scaled", 100, 50, 2.0f},
    };
    for (const auto& [name, w, h, scale] : rows) {
        SCOPED_TRACE(name);
        auto frame = ShotFrame::create(w, h, theme::Theme::dark(scale));
        ASSERT_TRUE(frame.ok()) << frame.message();
        Swatch swatch;
        frame->sync(swatch);
        ASSERT_TRUE(frame->layout(swatch).ok());
        auto drawn = frame->draw(swatch);
        frame->draw_floating_surfaces(swatch, drawn);
        EXPECT_EQ(swatch.calls, (std::vector<std::string>{"sync", "layout", "draw"}));
        EXPECT_EQ(swatch.rect, (Rect{0, 0, double(w), double(h)}));
        fs::path out = dir_ / (std::string(name) + ".png");
        ASSERT_TRUE(ShotFrame::write_png(drawn, out).ok());
        auto picture = test_support::read_png(out);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->width, std::uint32_t(w * scale));
        EXPECT_EQ(picture->height, std::uint32_t(h * scale));
        // The swatch inside its 10-unit margin, the window background in the margin.
        auto px = [s = scale](double units) { return std::uint32_t(units * s); };
        // In the scaled row the middle of 100 by 50 units is pixel (100, 50) of a 200 by 100
        // picture.
        EXPECT_TRUE(picture->near(px(w / 2.0), px(h / 2.0), rgb8(swatch.color)));
        EXPECT_TRUE(picture->near(px(3), px(3), rgb8(theme::Theme::dark(scale).window_background)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()),
              3);  // no temporaries
}

TEST_F(runtime_Shot, ChangesAfterLayoutSurviveUntilDraw) {
    auto frame = ShotFrame::create(100, 100, theme::Theme::dark());
    ASSERT_TRUE(frame.ok());
    Swatch swatch;
    ASSERT_TRUE(frame->layout(swatch).ok());
    // Layout has just set the rectangle to the full 100 by 100, so a second layout inside draw
    // would undo this change.
    swatch.rect = {0, 0, 30, 30};  // what a scene step between layout and draw may do
    auto drawn = frame->draw(swatch);
    EXPECT_EQ(swatch.rect, (Rect{0, 0, 30, 30}));
    EXPECT_EQ(swatch.calls, (std::vector<std::string>{"layout", "draw"}));
}

TEST_F(runtime_Shot, BadSizesAndUnwritablePathsFail) {
    // The upper bound is tried directly with 16385 and through the scale, where 10000 units become
    // 20000 pixels.
    EXPECT_FALSE(ShotFrame::create(0, 800, theme::Theme::dark()).ok());
    EXPECT_FALSE(ShotFrame::create(16385, 10, theme::Theme::dark()).ok());
    EXPECT_FALSE(ShotFrame::create(10000, 10, theme::Theme::dark(2.0f)).ok());

    auto frame = ShotFrame::create(10, 10, theme::Theme::dark());
    ASSERT_TRUE(frame.ok());
    Swatch swatch;
    auto drawn = frame->draw(swatch);
    auto missing_dir = ShotFrame::write_png(drawn, dir_ / "no" / "such" / "dir.png");
    ASSERT_FALSE(missing_dir.ok());
    EXPECT_NE(missing_dir.message().find("cannot write"), std::string::npos);
    EXPECT_FALSE(ShotFrame::write_png(launch::DrawnFrame{}, dir_ / "empty.png").ok());
    // A refused write must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(dir_ / "empty.png"));
}

}  // namespace
