#pragma once
// The rectangles of the window's panes, from the app rectangle that apply_layout stored and the
// two pane toggles. Window units; "× scale" sizes use the scale the last frame stored. The app
// object answers the same under its own names (ChatApp::header_rect and the others).

#include "app/state/app_view.hpp"
#include "pelk_ui/geometry.hpp"

namespace views {

double sidebar_left(const app::AppView& app);
double conversation_left(const app::AppView& app);
double conversation_right(const app::AppView& app);
pelk_ui::Rect header_rect(const app::AppView& app);
pelk_ui::Rect composer_rect(const app::AppView& app);
pelk_ui::Rect details_rect(const app::AppView& app);

}  // namespace views
