/*
 * Works out colours on float channels: sRGB luminance and contrast, source-over blending, packing
 * into 8-bit channels and two theme shades. contrast_ratio and hairline_on both rest on
 * relative_luminance, which ignores alpha, so a translucent colour is judged as if it were opaque.
 */
#include "pelk_ui/color.hpp"

#include <cmath>

#include "pelk_ui/tokens.hpp"

namespace pelk_ui::color {
namespace {

// Undoes the sRGB curve, since luminance weights apply to linear light: 0.5 comes out near 0.214.
double linear(float channel) {
    double c = std::clamp(static_cast<double>(channel), 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relative_luminance(const Color& c) {
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast_ratio(const Color& a, const Color& b) {
    double la = relative_luminance(a);
    double lb = relative_luminance(b);
    // The lighter colour goes on top, so argument order does not matter and the ratio is at least
    // 1; black with white gives 1.05 / 0.05 = 21.
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

Color over(const Color& top, const Color& bottom) {
    float ta = std::clamp(top.a, 0.f, 1.f);
    float ba = std::clamp(bottom.a, 0.f, 1.f);
    float a = ta + ba * (1 - ta);
    // Two fully transparent colours would otherwise divide by zero in mix.
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float t, float b) { return (t * ta + b * ba * (1 - ta)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

}  // namespace pelk_ui::color

namespace pelk_ui::color_compat {

std::uint8_t ColorCompat::to_u8(float channel) {
    // Written as a negation so that NaN also lands on 0 and never reaches lround.
    if (!(channel > 0)) return 0;
    if (channel >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(channel * 255.0f));
}
std::uint8_t ColorCompat::r(const Color& c) {
    return to_u8(c.r);
}
std::uint8_t ColorCompat::g(const Color& c) {
    return to_u8(c.g);
}
std::uint8_t ColorCompat::b(const Color& c) {
    return to_u8(c.b);
}
std::uint8_t ColorCompat::a(const Color& c) {
    return to_u8(c.a);
}
std::uint32_t ColorCompat::rgb24(const Color& c) {
    return (std::uint32_t{r(c)} << 16) | (std::uint32_t{g(c)} << 8) | b(c);
}

}  // namespace pelk_ui::color_compat

namespace pelk_ui::tokens::colors {

Color Colors::lift(double amount) const {
    // NaN and both infinities count as 0, which gives the plain surface colour.
    float t = static_cast<float>(std::clamp(std::isfinite(amount) ? amount : 0.0, 0.0, 1.0));
    return {surface.r + (raised.r - surface.r) * t, surface.g + (raised.g - surface.g) * t,
            surface.b + (raised.b - surface.b) * t, 1.f};
}

Color Colors::hairline_on(const Color& surface, std::uint8_t strength) {
    float a = strength / 255.f;
    return color::relative_luminance(surface) < 0.5 ? Color{1, 1, 1, a} : Color{0, 0, 0, a};
}

}  // namespace pelk_ui::tokens::colors
