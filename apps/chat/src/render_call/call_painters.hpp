#pragma once
// The painters of the call views: a participant's tile, its name chip and badges, the live pill
// of a shared screen, the local user's camera-off card and a control button. Each paints into
// the frame's scene with its transform, text renderer and theme, and pushes nothing.

#include <string_view>

#include "app/state/app_view.hpp"
#include "app/state/call_tile.hpp"
#include "pelk_ui/geometry.hpp"
#include "render_call/call_controls.hpp"
#include "views/draw.hpp"

namespace app {

// The remote picture covering the tile (none while the camera is off), else the avatar and a
// caption; the speaking ring, the name chip, the sharing badge and a hairline border.
void draw_call_tile(const AppView& app, const views::Paint& paint, const pelk_ui::Rect& rect,
                    const CallTile& tile);

// The name and a microphone glyph on a dark chip at the tile's lower left.
void draw_participant_chip(const views::Paint& paint, const pelk_ui::Rect& rect,
                           std::string_view name, bool muted);

// A small screen on an accent square at the tile's top right.
void draw_sharing_badge(const views::Paint& paint, const pelk_ui::Rect& rect);

// The "Live · …" pill at the top left of a shared screen.
void draw_own_screen_tile(const views::Paint& paint, const pelk_ui::Rect& rect,
                          std::string_view name, bool is_self);

// The local user's card while the self view shows no picture: the avatar over "Camera off".
// The expanded call passes radius 14; the floating call its own.
void draw_self_view_placeholder(const AppView& app, const views::Paint& paint,
                                const pelk_ui::Rect& rect, double radius);

// The toolkit button for a control: destructive for leave, selected while active.
void draw_call_button(const views::Paint& paint, const CallControl& control, bool hovered);

// Whether the local user's camera picture should show: a picture exists and the camera is on
// (the player keeps the last picture after the camera is turned off).
bool self_view_has_picture(const AppView& app);

}  // namespace app
