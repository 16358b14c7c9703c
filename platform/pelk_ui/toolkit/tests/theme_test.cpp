/*
 * Checks the colour arithmetic, the dark theme's legibility and the timing of transitions. The
 * theme case feeds its colours through the contrast function tested first, so a fault there would
 * also show up as a legibility failure. Transitions are handed their time points by the caller, so
 * no case waits or reads a clock.
 */
#include <gtest/gtest.h>

#include "pelk_ui/color.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/transition.hpp"

using namespace pelk_ui;

namespace {

TEST(toolkit_Color, WcagLuminanceAndContrast) {
    Color black{0, 0, 0, 1}, white{1, 1, 1, 1};
    EXPECT_DOUBLE_EQ(color::relative_luminance(black), 0);
    EXPECT_DOUBLE_EQ(color::relative_luminance(white), 1);
    // The ratio is (lighter + 0.05) / (darker + 0.05), so 1.05 / 0.05 = 21, whichever colour comes
    // first.
    EXPECT_NEAR(color::contrast_ratio(black, white), 21, 1e-9);
    EXPECT_NEAR(color::contrast_ratio(white, black), 21, 1e-9);
    EXPECT_NEAR(color::contrast_ratio(white, white), 1, 1e-9);
    // #777777 on white is the classic 4.48:1.
    EXPECT_NEAR(color::contrast_ratio(Color::rgb8(0x77, 0x77, 0x77), white), 4.48, 0.01);
}

TEST(toolkit_Color, EightBitConversionRounds) {
    using color_compat::ColorCompat;
    // 0.5 * 255 = 127.5 rounds up to 128, while 1.2 and -0.1 lie outside the range and clamp to
    // 255 and 0.
    Color c{0.5f, 1.2f, -0.1f, 1};
    EXPECT_EQ(ColorCompat::r(c), 128);
    EXPECT_EQ(ColorCompat::g(c), 255);
    EXPECT_EQ(ColorCompat::b(c), 0);
    EXPECT_EQ(ColorCompat::r(Color::rgb8(17, 0, 0)), 17);
}

TEST(toolkit_Theme, TextIsLegibleOnEverySurface) {
    theme::Theme t = theme::Theme::dark(1.0f);
    struct Pair {
        const char* name;
        Color text, surface;
    };
    // The translucent accent tint is blended over the window first, because a contrast ratio needs
    // the colour that is finally seen.
    const std::vector<Pair> pairs = {
        {"text on window", t.text, t.window_background},
        {"text on pane", t.text, t.pane_background},
        {"text on rail", t.text, t.rail},
        {"text on input", t.text, t.input_fill},
        {"text on popover", t.text, t.popover},
        {"text on lift 0.72", t.text, t.colors.lift(0.72)},
        {"muted on window", t.muted_text, t.window_background},
        {"muted on pane", t.muted_text, t.pane_background},
        {"muted on input", t.muted_text, t.input_fill},
        {"muted on popover", t.muted_text, t.popover},
        {"muted on rail", t.muted_text, t.rail},
        {"muted on lift 0.35", t.muted_text, t.colors.lift(0.35)},
        {"accent text on window", t.accent_text, t.window_background},
        {"accent text on pane", t.accent_text, t.pane_background},
        {"on-accent on accent tint", t.on_accent,
         color::over(t.accent.with_alpha(0.22f), t.window_background)},
        {"white on accent", Color{1, 1, 1, 1}, t.accent},
        {"on_surface of accent", t.on_surface(t.accent), t.accent},
        {"on_surface of danger", t.on_surface(t.danger), t.danger},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(color::contrast_ratio(p.text, p.surface), 4.5);
    }
    // These palette slots must stay equal to the named colours, so reordering the palette breaks
    // the test.
    EXPECT_EQ(t.palette[0], t.accent);
    EXPECT_EQ(t.palette[1], t.online);
    EXPECT_EQ(t.palette[3], t.idle);
    EXPECT_EQ(t.palette[7], t.dnd);
    EXPECT_EQ(theme::Theme::dark(2.0f).scale, 2.0f);
    EXPECT_LT(t.step(1), t.step(2));
    EXPECT_LT(t.step(4), t.step(5));
}

TEST(toolkit_Transition, EasesToTheTargetAndHonoursReducedMotion) {
    using namespace std::chrono_literals;
    transition::Clock::time_point t0{};
    auto roster = transition::Transition::at(1);
    EXPECT_FALSE(roster.is_animating(t0));
    roster.set_target(0, t0, 200ms, theme::Easing::Linear);
    EXPECT_TRUE(roster.is_animating(t0 + 100ms));
    EXPECT_NEAR(roster.value(t0 + 100ms), 0.5, 1e-9);
    // The end value is compared exactly: once the duration has passed, the target itself is
    // expected, not a rounded interpolation.
    EXPECT_EQ(roster.value(t0 + 200ms), 0);
    EXPECT_FALSE(roster.is_animating(t0 + 200ms));
    // Reversing midway starts from where the value is.
    auto pane = transition::Transition::at(0);
    pane.set_target(1, t0, 100ms, theme::Easing::Linear);
    // At 50 of 100 ms the value is 0.5, and the new run must start there instead of jumping to 1
    // or 0.
    pane.set_target(0, t0 + 50ms, 100ms, theme::Easing::Linear);
    EXPECT_NEAR(pane.value(t0 + 50ms), 0.5, 1e-9);
    theme::Theme calm = theme::Theme::dark();
    calm.reduced_motion = true;
    auto jump = transition::Transition::at(0);
    // Taking the theme instead of a duration lets reduced motion apply: the value is at its target
    // at t0 itself.
    jump.set_target(1, t0, calm);
    EXPECT_FALSE(jump.is_animating(t0));
    EXPECT_EQ(jump.value(t0), 1);
    // Cubic ease-out is 1 - (1 - t)^3, so at 0.5 it gives 1 - 0.125 = 0.875.
    EXPECT_NEAR(theme::ease(theme::Easing::EaseOutCubic, 0.5), 0.875, 1e-12);
}

}  // namespace
