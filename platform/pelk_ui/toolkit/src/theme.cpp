// The built-in dark theme. Text roles reach at least 4.5:1 on every surface they are used on
// (the theme test checks the pairs).

#include "pelk_ui/theme.hpp"

#include <algorithm>
#include <cmath>

#include "pelk_ui/color.hpp"

namespace pelk_ui::theme {

// Maps linear progress to eased progress, with 0 and 1 as the fixed ends. A NaN or infinite t
// counts as finished (1), so a bad time lands on the end value instead of spreading NaN. At t =
// 0.5, EaseOutCubic gives 1 - 0.125 = 0.875.
double ease(Easing easing, double t) {
    t = std::clamp(std::isfinite(t) ? t : 1.0, 0.0, 1.0);
    switch (easing) {
        case Easing::Linear:
            return t;
        case Easing::EaseOutCubic:
            return 1 - std::pow(1 - t, 3);
        case Easing::EaseInOutCubic:
            // The two halves meet at 0.5: the first tends to 4 * 0.125 = 0.5 and the second starts
            // at 1 - 1/2 = 0.5, so there is no jump in the middle.
            return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    }
    return t;
}

// Prefers the theme's own text colour and gives it up only below 4.5:1. The fallback is black or
// white, whichever contrasts more, with a tie going to white.
Color Theme::on_surface(const Color& surface) const {
    if (color::contrast_ratio(text, surface) >= 4.5) return text;
    Color black{0, 0, 0, 1}, white{1, 1, 1, 1};
    return color::contrast_ratio(black, surface) > color::contrast_ratio(white, surface) ? black
                                                                                         : white;
}

Theme Theme::dark(float scale) {
    Theme t;
    // NaN fails the comparison too, so zero, negative and NaN scales all become 1.
    t.scale = scale > 0 ? scale : 1.0f;
    t.window_background = Color::rgb8(0x16, 0x18, 0x1f);
    t.pane_background = Color::rgb8(0x1c, 0x1f, 0x27);
    t.rail = Color::rgb8(0x11, 0x13, 0x19);
    t.input_fill = Color::rgb8(0x24, 0x28, 0x32);
    t.popover = Color::rgb8(0x22, 0x26, 0x30);
    t.scrim = Color::rgba8(0x05, 0x06, 0x0a, 0xc0);
    t.panel = Color::rgb8(0x1e, 0x21, 0x2a);
    // Copies the value, so input_fill has to be assigned first.
    t.button_fill = t.input_fill;
    t.shadow = Color::rgba8(0, 0, 0, 0x55);
    t.colors.base = Color::rgb8(0x4c, 0xc9, 0x8a);
    t.colors.surface = Color::rgb8(0x1c, 0x1f, 0x27);
    t.colors.raised = Color::rgb8(0x3a, 0x40, 0x4f);

    t.accent = Color::rgb8(0x50, 0x64, 0xe6);
    t.accent_text = Color::rgb8(0x9d, 0xab, 0xff);
    t.on_accent = Color::rgb8(0xe4, 0xe8, 0xff);
    t.danger = Color::rgb8(0xe5, 0x4d, 0x5b);
    t.focus = Color::rgb8(0x7d, 0x8c, 0xff);
    t.badge = Color::rgb8(0xf0, 0x6a, 0x76);
    t.camera_off_badge = Color::rgb8(0x4a, 0x51, 0x63);

    t.text = Color::rgb8(0xe8, 0xea, 0xf0);
    t.muted_text = Color::rgb8(0x9a, 0xa1, 0xb2);

    t.online = Color::rgb8(0x3f, 0xc2, 0x7c);
    t.idle = Color::rgb8(0xf0, 0xb2, 0x32);
    t.dnd = Color::rgb8(0xe5, 0x4d, 0x5b);
    t.offline = Color::rgb8(0x6b, 0x72, 0x84);
    // Four entries copy accent, online, idle and dnd, so this must come after those assignments.
    // Changing one of them above changes its palette entry as well.
    t.palette = {t.accent,
                 t.online,
                 Color::rgb8(0xb0, 0x7c, 0xf2),  // violet
                 t.idle,
                 Color::rgb8(0x2f, 0xb5, 0xc9),  // teal
                 Color::rgb8(0xf0, 0x7f, 0x4f),  // orange
                 Color::rgb8(0xe8, 0x6f, 0xb4),  // pink
                 t.dnd};

    t.control_font_size = 13;
    t.title_font_size = 17;
    t.spacing = {4, 8, 12, 16, 24};
    t.control_height = 32;
    t.chip_height = 24;
    t.radius = 12;
    t.motion_ms = 180;
    return t;
}

}  // namespace pelk_ui::theme
