#pragma once
// Colour arithmetic: WCAG 2 relative luminance and contrast ratio, 8-bit conversion.

#include <cstdint>

#include "pelk_ui/geometry.hpp"

namespace pelk_ui::color {

// WCAG 2 relative luminance of the colour's RGB (alpha ignored), 0 for black to 1 for white.
double relative_luminance(const Color& color);

// WCAG 2 contrast ratio (L1 + 0.05) / (L2 + 0.05), from 1 to 21; symmetric.
double contrast_ratio(const Color& a, const Color& b);

// Straight-alpha blend of top over bottom; the result is opaque when bottom is.
Color over(const Color& top, const Color& bottom);

}  // namespace pelk_ui::color

namespace pelk_ui::color_compat {

// The 8-bit channels of a floating-point colour: round(channel × 255), clamped to 0..255.
struct ColorCompat {
    static std::uint8_t r(const Color& c);
    static std::uint8_t g(const Color& c);
    static std::uint8_t b(const Color& c);
    static std::uint8_t a(const Color& c);
    static std::uint8_t to_u8(float channel);
    // Packs 0xRRGGBB.
    static std::uint32_t rgb24(const Color& c);
};

}  // namespace pelk_ui::color_compat
