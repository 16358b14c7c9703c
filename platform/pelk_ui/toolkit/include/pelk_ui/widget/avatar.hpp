#pragma once
// A round avatar with initials.

#include <string>
#include <string_view>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

namespace pelk_ui::widget::avatar {

struct Avatar {
    // Up to two upper-cased letters: the first letter or digit of the first word and of the last
    // word ("Ada Lovelace" → "AL", "ada" → "A", "  " → ""). Words are split at white space.
    static std::string initials_for_name(std::string_view name);

    // A disc filling the square in the colour, the initials centred on it in white or near-black,
    // whichever reads better on the colour.
    static void draw_at(surface::Scene& scene, text_render::TextRenderer& renderer,
                        const Affine& transform, const Rect& square, std::string_view initials,
                        const Color& color);
};

}  // namespace pelk_ui::widget::avatar
