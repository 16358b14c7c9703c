/*
 * Derives colours from other colours by plain arithmetic. Mixing goes through 8-bit channels:
 * mix_color passes each one to lerp_channel and scales the result back to 0..1, and
 * ensure_contrast tries a series of such mixes. The fades work on alpha alone and leave the
 * channels as they are.
 */
#include "views/colors.hpp"

#include <algorithm>
#include <cmath>

#include "pelk_ui/color.hpp"

namespace views {

using pelk_ui::color_compat::ColorCompat;

Color palette_color(const pelk_ui::theme::Theme& theme, std::uint64_t color_idx) {
    // The mask wraps instead of failing: index 8 gives entry 0 again and 10 gives entry 2.
    return theme.palette[static_cast<std::size_t>(color_idx & 7)];
}

std::uint8_t lerp_channel(std::uint8_t a, std::uint8_t b, float t) {
    float value = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t;
    // Converting NaN or an out-of-range float to an integer is undefined: clamp as a float.
    if (!(value > 0.0f)) return 0;
    // The negated test above has already turned NaN into 0. From 10 to 21 at t = 0.5 the value is
    // 15.5, which rounds to 16.
    value = std::round(value);
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

Color mix_color(const Color& a, const Color& b, float t) {
    // std::clamp does not catch NaN, so it is handled first and yields a's channels.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    auto channel = [t](std::uint8_t x, std::uint8_t y) { return lerp_channel(x, y, t) / 255.0f; };
    return {channel(ColorCompat::r(a), ColorCompat::r(b)),
            channel(ColorCompat::g(a), ColorCompat::g(b)),
            channel(ColorCompat::b(a), ColorCompat::b(b)), 1.0f};
}

Color ensure_contrast(const Color& colour, const Color& background, const Color& fallback,
                      double minimum) {
    using pelk_ui::color::contrast_ratio;
    double ratio = contrast_ratio(colour, background);
    // Returned untouched, alpha included, whereas the mixes below are opaque.
    if (ratio >= minimum) return colour;

    constexpr Color white{1, 1, 1, 1};
    constexpr Color black{0, 0, 0, 1};
    bool dark = pelk_ui::color::relative_luminance(background) < 0.5;
    // Both targets are needed. By the WCAG formula a background of luminance 0.4 counts as dark,
    // yet white reaches only 1.05 / 0.45 = 2.3 on it while black reaches 0.45 / 0.05 = 9.
    const Color targets[2] = {dark ? white : black, dark ? black : white};

    Color best = colour;
    double best_ratio = ratio;
    for (const Color& target : targets) {
        // Starts at 1 because the unmixed colour has already failed, and ends at 24, the pure
        // target. Small steps keep the result close to the original hue.
        for (int k = 1; k <= 24; ++k) {
            Color candidate = mix_color(colour, target, static_cast<float>(k) / 24.0f);
            double candidate_ratio = contrast_ratio(candidate, background);
            if (candidate_ratio >= minimum) return candidate;
            if (candidate_ratio > best_ratio) {
                best = candidate;
                best_ratio = candidate_ratio;
            }
        }
    }
    return contrast_ratio(fallback, background) > best_ratio ? fallback : best;
}

pelk_ui::richtext::Rgb tint_rgb(pelk_ui::richtext::Rgb rgb, std::uint8_t amount) {
    // The sum is an int, so 250 + 10 is capped from 260 to 255; narrowed first, it would wrap to
    // 4.
    for (auto& channel : rgb) channel = static_cast<std::uint8_t>(std::min(channel + amount, 255));
    return rgb;
}

Color faded(const Color& colour, float share) {
    return colour.with_alpha(colour.a * share);
}

Color disabled_fill(const Color& fill) {
    return faded(fill, 0.55f);
}

Color disabled_text(const pelk_ui::theme::Theme& theme) {
    // Replaces the alpha, where faded would multiply it.
    return theme.muted_text.with_alpha(0.7f);
}

}  // namespace views
