/*
 * Describes a button as a plain value that the caller fills in and then paints into a rectangle
 * passed at draw time; it stores no position and takes no events, so the caller sets hovered and
 * disabled.
 */
#pragma once
// A push button painter: a rounded fill with a centred label.

#include <string>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::widget::button {

enum class ButtonStyle { Plain, Selected, Destructive, Primary };

struct Button {
    std::string label;
    double font_size = 13;
    double radius = 8;
    bool disabled = false;
    bool hovered = false;
    int weight = 0;
    ButtonStyle style = ButtonStyle::Plain;

    Button() = default;
    // Inside the parentheses the names mean the parameters, so the by-value argument is moved
    // from, not the member.
    Button(std::string label, double font_size) : label(std::move(label)), font_size(font_size) {}
    // The with_ setters change this object and return a reference to it, not a copy, so a chain
    // begun on a temporary must be copied or drawn within the same full expression.
    Button& with_radius(double r) {
        radius = r;
        return *this;
    }
    Button& with_disabled(bool d) {
        disabled = d;
        return *this;
    }
    Button& with_hovered(bool h) {
        hovered = h;
        return *this;
    }
    Button& with_style(ButtonStyle s) {
        style = s;
        return *this;
    }
    Button& with_weight(int w) {
        weight = w;
        return *this;
    }

    // Paints the button filling rect (logical pixels, under transform).
    void draw(surface::Scene& scene, text_render::TextRenderer& renderer, const theme::Theme& theme,
              const Affine& transform, const Rect& rect) const;
};

}  // namespace pelk_ui::widget::button
