#pragma once
// The paint theme: colour roles and metrics. Contract shared with the runtime (keep; add freely):
//   Theme::dark(scale) gives the one built-in theme at a scale factor.
//
// Metrics are window units (logical pixels); multiply by scale where a rule says so.

#include <array>
#include <cstdint>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/tokens.hpp"

namespace pelk_ui::theme {

enum class Easing : std::uint8_t { Linear, EaseOutCubic, EaseInOutCubic };

// The eased fraction of a transition that has run the fraction t (clamped to 0..1).
double ease(Easing easing, double t);

struct Theme {
    float scale = 1.0f;

    // Surfaces.
    Color window_background;
    Color pane_background;
    Color rail;
    Color input_fill;
    Color popover;
    Color scrim;        // used at its own alpha over the content
    Color panel;        // call stage and control bar
    Color button_fill;  // unselected buttons
    Color shadow;       // drop shadows of floating panels
    tokens::colors::Colors colors;

    // Accents and states.
    Color accent;
    Color accent_text;  // accent-coloured text on the window and pane backgrounds
    Color on_accent;    // text on accent tints; the keyboard focus ring
    Color danger;
    Color focus;             // outline of a focused text box
    Color badge;             // muted-microphone badges
    Color camera_off_badge;  // camera-off badges and the shared-screen drawing

    // Text.
    Color text;
    Color muted_text;

    // Presence dots and the avatar palette. palette[0] is the accent, palette[1], [3] and [7]
    // are the online, idle and do-not-disturb colours.
    Color online;
    Color idle;
    Color dnd;
    Color offline;
    std::array<Color, 8> palette;

    // Metrics.
    float control_font_size = 13;
    float title_font_size = 17;
    std::array<float, 5> spacing{};  // steps 1 to 4, smallest first, then the wide spacing
    float control_height = 32;
    float chip_height = 24;
    float radius = 8;       // floating panels
    float motion_ms = 180;  // duration of the theme's transitions
    Easing easing = Easing::EaseOutCubic;
    bool reduced_motion = false;  // transitions jump to their target

    // Step n of the spacing scale: 1 to 4, and 5 for the wide spacing.
    float step(int n) const {
        return spacing[static_cast<std::size_t>(n < 1 ? 0 : (n > 5 ? 4 : n - 1))];
    }

    // Legible text for a surface colour: the theme's text colour when it reaches 4.5:1 there,
    // else black or white, whichever contrasts more.
    Color on_surface(const Color& surface) const;

    static Theme dark(float scale = 1.0f);
};

}  // namespace pelk_ui::theme
