#pragma once
// Where the call puts its parts in the window: the expanded call's stage and its tiles, and the
// floating call's surface. The app object answers the same under its own names
// (ChatApp::call_layout and the others).

#include "app/state/app_view.hpp"
#include "pelk_ui/geometry.hpp"
#include "render_call/call_geometry.hpp"

namespace app {

// The expanded call's stage: the window above the control bar.
pelk_ui::Rect call_stage_rect(const AppView& app);
// A featured layout while someone shares a screen, else a grid of the tiles.
CallLayout call_layout(const AppView& app);
// The first tile, else the featured stage, else the whole stage.
pelk_ui::Rect expanded_call_rect(const AppView& app);

// The rectangle the floating call is placed against: the host's anchor, else the window.
pelk_ui::Rect call_anchor_rect(const AppView& app);
// The floating call's surface (the expanded call's first tile while expanded).
pelk_ui::Rect call_surface_rect(const AppView& app);
double call_roster_height(const AppView& app);
// The floating call's panel with its roster, around the surface.
pelk_ui::Rect call_surface_frame(const AppView& app);

}  // namespace app
