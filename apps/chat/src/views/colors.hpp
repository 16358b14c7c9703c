#pragma once
// The avatar palette, colour mixing and raising a colour until it reads on its background.

#include <cstdint>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/richtext.hpp"
#include "pelk_ui/theme.hpp"

namespace views {

using pelk_ui::Color;

// One of the theme's eight avatar colours by color_idx & 7: 0 is the accent, 1, 3 and 7 the
// online, idle and do-not-disturb colours.
Color palette_color(const pelk_ui::theme::Theme& theme, std::uint64_t color_idx);

// a + (b − a) × t in single precision, rounded half away from zero, clamped to 0..255.
std::uint8_t lerp_channel(std::uint8_t a, std::uint8_t b, float t);

// The 8-bit channels of a mixed t (clamped to 0..1) of the way towards b; opaque, the alphas of
// a and b are ignored.
Color mix_color(const Color& a, const Color& b, float t);

// colour when it reaches the minimum contrast on the background; else the first mix towards
// white or black (lighter first on dark backgrounds) that does; else the best mix found or the
// fallback, whichever contrasts more.
Color ensure_contrast(const Color& colour, const Color& background, const Color& fallback,
                      double minimum);

// The colour with its alpha times share: the tints of selections, chips and badges.
Color faded(const Color& colour, float share);

// The look of a control the user may not use, as the toolkit draws its disabled buttons: the
// fill at 0.55 of its alpha and the label in the muted colour at alpha 0.7.
Color disabled_fill(const Color& fill);
Color disabled_text(const pelk_ui::theme::Theme& theme);

// Each channel plus amount, saturating at 255.
pelk_ui::richtext::Rgb tint_rgb(pelk_ui::richtext::Rgb rgb, std::uint8_t amount);

}  // namespace views
