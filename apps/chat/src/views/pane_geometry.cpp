// The rectangles of the window's panes, from the app rectangle that apply_layout stored and the
// two pane toggles. Window units; "× scale" sizes use the scale the last frame stored.

#include <algorithm>

#include "app/chat_app.hpp"
#include "views/frame_geometry.hpp"

namespace app {

using pelk_ui::Rect;

double ChatApp::conversation_left() const {
    // In the wide layout the column follows the sidebar's target at once; its value only
    // drives the drawing.
    if (narrow_navigation) return app_rect.x0;
    return navigation_toggle.target(false) ? app_rect.x0 + views::kSidebarWidth : app_rect.x0;
}

double ChatApp::conversation_right() const {
    if (narrow_details) return app_rect.x1;
    return details_toggle.target(false) ? app_rect.x1 - views::kDetailsWidth : app_rect.x1;
}

Rect ChatApp::header_rect() const {
    return {conversation_left(), app_rect.y0, conversation_right(), app_rect.y0 + views::kHeaderHeight * scale};
}

double ChatApp::sidebar_left() const {
    if (!narrow_navigation) return app_rect.x0;
    return app_rect.x0 - views::kSidebarWidth * (1 - ease_out_cubic(navigation_toggle));
}

Rect ChatApp::details_rect() const {
    if (narrow_details && thread_parent) return app_rect;
    double left = narrow_details ? app_rect.x1 - views::kDetailsWidth * ease_out_cubic(details_toggle)
                                 : app_rect.x1 - views::kDetailsWidth;
    return {left, app_rect.y0, left + views::kDetailsWidth, app_rect.y1};
}

Rect ChatApp::composer_rect() const {
    double s = scale;
    double height = views::clamp_between(views::kComposerMinHeight * s +
                                             std::max(draft_measure.height - views::kComposerLineHeight * s, 0.0),
                                         views::kComposerMinHeight * s, views::kComposerMaxHeight * s);
    double bottom = app_rect.y1 - views::kComposerMargin;
    return {conversation_left() + views::kComposerInset, bottom - height, conversation_right() - views::kComposerInset,
            bottom};
}

}  // namespace app
