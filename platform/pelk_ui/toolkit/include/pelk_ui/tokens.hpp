#pragma once
// Palette tokens of a theme: the base (brand) colour, raised card colours and hairlines.

#include <cstdint>

#include "pelk_ui/geometry.hpp"

namespace pelk_ui::tokens::colors {

struct Colors {
    Color base;     // the palette's own colour: presence dots, the "in voice" line, speaking rings
    Color surface;  // what lift(0) gives: the surface cards stand on
    Color raised;   // what lift(1) gives: the most raised card

    // A card colour between the surface (0) and the most raised colour (1); opaque.
    Color lift(double amount) const;

    // A hairline that shows on the given surface: white on dark surfaces, black on light ones,
    // at alpha strength / 255.
    static Color hairline_on(const Color& surface, std::uint8_t strength = 0x1f);

    bool operator==(const Colors&) const = default;
};

}  // namespace pelk_ui::tokens::colors
