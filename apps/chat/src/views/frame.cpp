// The window frame's own painters: the scrim behind a sliding pane, the right pane (thread or
// people), the navigation button, the focus ring and the tooltip. ChatApp::draw calls them
// between the panes' painters, in the order their pixels stack.

#include <algorithm>

#include "pelk_ui/widget/tooltip.hpp"
#include "views/draw.hpp"
#include "views/frame_geometry.hpp"
#include "views/painters.hpp"
#include "views/pane_geometry.hpp"

namespace views {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
namespace target = app::target;

// A pane closer to shut than this is not drawn.
constexpr double kPaneVisible = 0.001;
constexpr double kScrimShare = 0.55;
constexpr double kFocusRingRadius = 9;
constexpr double kFocusRingWidth = 2;

double unit(double v) {
    return clamp_between(v, 0.0, 1.0);
}

}  // namespace

bool pane_visible(double value) {
    return value > kPaneVisible;
}

void draw_backdrop(const app::AppView& app, Canvas& canvas, const app::PaneToggle& toggle) {
    double t = unit(toggle.value);
    if (!(t > kPaneVisible)) return;
    const Color& scrim = canvas.paint.theme.scrim;
    fill_rect(canvas.paint.scene, canvas.paint.transform, app.frame.app_rect,
              scrim.with_alpha(static_cast<float>(scrim.a * kScrimShare * t)));
    push_hit_region(canvas.regions, app.frame.app_rect, target::Dismiss{});
}

const doc::Message* thread_root(const app::AppView& app) {
    // Through the message index: a channel may hold 100,000 messages and this runs every frame.
    return app.selection.thread_parent ? app.message_with_id(*app.selection.thread_parent)
                                       : nullptr;
}

void draw_right_pane(const app::AppView& app,
                     pelk_ui::widget::text_input::TextInput& thread_composer, Canvas& canvas) {
    Rect pane = details_rect(app);
    if (!app.selection.thread_parent) {
        draw_people_pane(app, canvas, pane);
        return;
    }
    // A parent that is not among the current channel's messages shows nothing.
    if (const doc::Message* root = thread_root(app)) {
        draw_thread_pane(app, thread_composer, canvas, pane, *root);
    }
}

void draw_navigation_button(const app::AppView& app, Canvas& canvas) {
    // An open thread covers the narrow window; there is nothing to navigate from.
    if (app.frame.narrow_details && app.selection.thread_parent) return;
    if (!app.frame.narrow_navigation &&
        app.view.navigation_toggle.target(app.frame.narrow_navigation))
        return;
    const Paint& p = canvas.paint;
    Rect header = header_rect(app);
    double cy = header.center().y;
    // Over a narrow window the button rides on the sidebar's edge, beside its rail rather than
    // over the inbox button.
    double x0 = header.x0;
    if (app.frame.narrow_navigation) x0 = std::max(x0, sidebar_left(app) + kSidebarWidth);
    Rect button{x0 + 12, cy - 16, x0 + 44, cy + 16};
    fill_rounded_rect(p.scene, p.transform, button, p.theme.colors.lift(0.72), 8);
    constexpr const char* kGlyph = "☰";
    pelk_ui::Size glyph = p.text.measure(kGlyph, p.theme.title_font_size);
    draw_text(p.scene, p.text, p.transform, kGlyph, p.theme.text, p.theme.title_font_size,
              button.center().x - glyph.width / 2, cy - glyph.height / 2);
    push_hit_region(canvas.regions, button, target::ToggleLeftFlap{});
}

void draw_focus_ring(const Paint& p, const Rect& focused) {
    stroke_rounded_rect(p.scene, p.transform, focused, p.theme.on_accent, kFocusRingRadius,
                        kFocusRingWidth);
}

void draw_tooltip(const app::AppView& app, const Paint& p) {
    if (!app.overlays.tooltip.is_shown()) return;
    const auto& shown = app.overlays.tooltip.current();
    if (!shown || shown->text.empty()) return;
    pelk_ui::widget::tooltip::draw_hover_tooltip(p.scene, p.text, p.theme, p.transform, shown->text,
                                                 shown->anchor, app.frame.app_rect);
}

}  // namespace views
