/*
 * Works out where the window's panes lie from the app rectangle, the narrow-layout flags and the
 * two pane toggles, keeping no state of its own. The conversation's left and right edges are the
 * base: the header and the composer take their horizontal extent from them. Those edges jump with
 * a toggle's target, while a pane that slides over the window follows the toggle's eased value.
 */
#include "views/pane_geometry.hpp"

#include <algorithm>

#include "views/frame_geometry.hpp"

namespace views {

using pelk_ui::Rect;

double conversation_left(const app::AppView& app) {
    const Rect& window = app.frame.app_rect;
    // In the wide layout the column follows the sidebar's target at once; its value only
    // drives the drawing.
    if (app.frame.narrow_navigation) return window.x0;
    return app.view.navigation_toggle.target(false) ? window.x0 + kSidebarWidth : window.x0;
}

double conversation_right(const app::AppView& app) {
    const Rect& window = app.frame.app_rect;
    if (app.frame.narrow_details) return window.x1;
    return app.view.details_toggle.target(false) ? window.x1 - kDetailsWidth : window.x1;
}

Rect header_rect(const app::AppView& app) {
    const Rect& window = app.frame.app_rect;
    return {conversation_left(app), window.y0, conversation_right(app),
            window.y0 + kHeaderHeight * app.frame.scale};
}

double sidebar_left(const app::AppView& app) {
    const Rect& window = app.frame.app_rect;
    if (!app.frame.narrow_navigation) return window.x0;
    // Eased progress 0 puts the sidebar one full width left of the window, 1 puts it flush with
    // the edge.
    return window.x0 - kSidebarWidth * (1 - app::ease_out_cubic(app.view.navigation_toggle));
}

Rect details_rect(const app::AppView& app) {
    const Rect& window = app.frame.app_rect;
    if (app.frame.narrow_details && app.selection.thread_parent) return window;
    double left = app.frame.narrow_details
                      ? window.x1 - kDetailsWidth * app::ease_out_cubic(app.view.details_toggle)
                      : window.x1 - kDetailsWidth;
    return {left, window.y0, left + kDetailsWidth, window.y1};
}

Rect composer_rect(const app::AppView& app) {
    double s = app.frame.scale;
    // A draft of one line or less gives the minimum height; anything taller adds its excess over
    // one line, up to the maximum.
    double height =
        clamp_between(kComposerMinHeight * s +
                          std::max(app.frame.draft_measure.height - kComposerLineHeight * s, 0.0),
                      kComposerMinHeight * s, kComposerMaxHeight * s);
    double bottom = app.frame.app_rect.y1 - kComposerMargin;
    return {conversation_left(app) + kComposerInset, bottom - height,
            conversation_right(app) - kComposerInset, bottom};
}

}  // namespace views
