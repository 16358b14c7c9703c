// Palette, mixing and contrast.

#include <gtest/gtest.h>

#include <vector>

#include "pelk_ui/color.hpp"
#include "pelk_ui/theme.hpp"
#include "views/colors.hpp"

namespace {

using pelk_ui::Color;
using pelk_ui::color::contrast_ratio;
using pelk_ui::color_compat::ColorCompat;

// Checks the colour helpers against worked values: palette lookup, channel and colour mixing,
// contrast repair and tinting. This helper turns a colour into its 8-bit channels, so mixes
// compare as whole numbers and not as floats; it drops alpha, which has to be checked separately.
// The contrast tests build on mix_color, using it to retrace the steps ensure_contrast takes.
std::vector<int> rgb8(const Color& c) {
    return {ColorCompat::r(c), ColorCompat::g(c), ColorCompat::b(c)};
}

TEST(views_Palette, IndexWrapsAtEightAndNamedSlotsMatchTheTheme) {
    auto theme = pelk_ui::theme::Theme::dark(1);
    EXPECT_EQ(views::palette_color(theme, 13), views::palette_color(theme, 5));
    EXPECT_EQ(views::palette_color(theme, 13), theme.palette[5]);
    EXPECT_EQ(views::palette_color(theme, 0), theme.accent);
    EXPECT_EQ(views::palette_color(theme, 1), theme.online);
    EXPECT_EQ(views::palette_color(theme, 3), theme.idle);
    EXPECT_EQ(views::palette_color(theme, 7), theme.dnd);
    // The largest multiple of eight that fits in 64 bits, so it wraps to slot 0.
    EXPECT_EQ(views::palette_color(theme, 0xffff'ffff'ffff'fff8ull), theme.palette[0]);
}

TEST(views_LerpChannel, RoundsHalvesAwayFromZeroAndClamps) {
    struct Row {
        const char* name;
        int a, b;
        float t;
        int result;
    };
    // Here t itself is not clamped, only the result: from 100 to 255, t = 2 gives 410 and is cut
    // to 255, and t = -1 gives -55 and is cut to 0, not held at 100.
    const std::vector<Row> rows = {
        {"start", 10, 200, 0, 10},
        {"end", 10, 200, 1, 200},
        {"half rounds up", 0, 1, 0.5f, 1},
        {"descending half rounds up too", 1, 0, 0.5f, 1},
        {"below half rounds down", 0, 255, 0.25f, 64},  // 63.75
        {"beyond one clamps at 255", 100, 255, 2, 255},
        {"before zero clamps at 0", 100, 255, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::lerp_channel(row.a, row.b, row.t), row.result);
    }
}

// Unlike lerp_channel, t is limited to 0 to 1 first, so values outside give one of the end
// colours. The alphas 40 and 200 are ignored and the mix is opaque.
TEST(views_MixColor, ClampsTAndIsOpaque) {
    Color a = Color::rgba8(10, 100, 250, 40);
    Color b = Color::rgba8(250, 0, 50, 200);
    struct Row {
        const char* name;
        float t;
        std::vector<int> rgb;
    };
    const std::vector<Row> rows = {
        {"t = -1 gives a", -1, {10, 100, 250}},       {"t = 0 gives a", 0, {10, 100, 250}},
        {"t = 0.5 is halfway", 0.5f, {130, 50, 150}}, {"t = 1 gives b", 1, {250, 0, 50}},
        {"t = 2 gives b", 2, {250, 0, 50}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Color mixed = views::mix_color(a, b, row.t);
        EXPECT_EQ(rgb8(mixed), row.rgb);
        EXPECT_EQ(mixed.a, 1.0f);
    }
}

TEST(views_EnsureContrast, KeepsAColourThatAlreadyReads) {
    Color text = Color::rgb8(0xe8, 0xea, 0xf0);
    Color background = Color::rgb8(0x16, 0x18, 0x1f);
    // Red differs clearly from the text colour, so returning the fallback by mistake would show.
    Color fallback = Color::rgb8(255, 0, 0);
    EXPECT_EQ(views::ensure_contrast(text, background, fallback, 4.5), text);
}

TEST(views_EnsureContrast, ReturnsTheFirstMixThatReachesTheMinimum) {
    Color dark_bg = Color::rgb8(20, 20, 30);
    Color dim = Color::rgb8(60, 60, 80);
    Color raised = views::ensure_contrast(dim, dark_bg, dim, 4.5);
    EXPECT_GE(contrast_ratio(raised, dark_bg), 4.5);
    // The step before it does not reach the minimum, so this is the first one that does.
    int k = 1;
    while (k <= 24 && views::mix_color(dim, Color{1, 1, 1, 1}, k / 24.0f) != raised) ++k;
    // The search ends at 25 if none of the 24 steps towards white equals the result.
    ASSERT_LE(k, 24) << "expected a mix towards white on a dark background";
    // With k above 1, the step before is a real mix and not the starting colour.
    EXPECT_GT(k, 1);
    EXPECT_LT(contrast_ratio(views::mix_color(dim, Color{1, 1, 1, 1}, (k - 1) / 24.0f), dark_bg),
              4.5);

    // On a light background the colour darkens.
    Color light_bg = Color::rgb8(240, 240, 235);
    Color pale = Color::rgb8(200, 200, 210);
    Color darkened = views::ensure_contrast(pale, light_bg, pale, 4.5);
    EXPECT_GE(contrast_ratio(darkened, light_bg), 4.5);
    EXPECT_LT(pelk_ui::color::relative_luminance(darkened),
              pelk_ui::color::relative_luminance(pale));
}

TEST(views_EnsureContrast, MidGreyBackground) {
    // Mid-grey is darker than luminance 0.5, so white is tried first: white reaches 3:1 there
    // although black would too.
    Color grey = Color::rgb8(128, 128, 128);
    Color colour = Color::rgb8(120, 120, 120);
    Color three = views::ensure_contrast(colour, grey, colour, 3.0);
    EXPECT_GE(contrast_ratio(three, grey), 3.0);
    // Both directions can reach 3:1 on this grey, so only the luminance shows that white was
    // chosen.
    EXPECT_GT(pelk_ui::color::relative_luminance(three), pelk_ui::color::relative_luminance(grey));

    // No mix reaches 7:1 on mid-grey: the best mix (pure black, about 5.3:1) beats a weaker
    // fallback.
    Color weak = Color::rgb8(200, 200, 200);
    // The fallback reaches only about 2.4:1 on this grey, less than black. The minimum is thus a
    // goal and not a guarantee: callers can get a colour below it.
    Color best = views::ensure_contrast(colour, grey, weak, 7.0);
    EXPECT_EQ(rgb8(best), (std::vector<int>{0, 0, 0}));
    EXPECT_LT(contrast_ratio(best, grey), 7.0);
}

TEST(views_TintRgb, AddsAndSaturates) {
    // The sum must be held in more than a byte: 250 + 18 is 268, which stops at 255 and does not
    // wrap to 12.
    EXPECT_EQ(views::tint_rgb({10, 200, 250}, 18), (pelk_ui::richtext::Rgb{28, 218, 255}));
    EXPECT_EQ(views::tint_rgb({0, 0, 0}, 255), (pelk_ui::richtext::Rgb{255, 255, 255}));
    EXPECT_EQ(views::tint_rgb({255, 1, 2}, 0), (pelk_ui::richtext::Rgb{255, 1, 2}));
}

}  // namespace
