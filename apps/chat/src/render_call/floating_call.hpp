#pragma once
// The floating call overlay: a panel with a title bar to drag it by, the local user's self
// view, the summary line that opens the roster of the others, and the call buttons. The frame
// paints it inside the window; the desktop host paints it on a surface of its own.

#include <vector>

#include "app/state/app_view.hpp"
#include "pelk_ui/widget.hpp"
#include "pelk_ui/widget/video_player.hpp"
#include "render_call/call_controls.hpp"
#include "views/painters.hpp"

namespace app {

// The overlay's buttons for the current flags, laid out at the foot of its frame: mute and
// deafen, then expand and leave when the frame is wide enough. Each shows its label when the
// button is wide enough for one, its icon otherwise. Laying out paints nothing.
std::vector<CallControl> floating_call_controls(const AppView& app, double gap);

// Paints the overlay through the canvas's transform (after the placement's hand-over
// presentation) and pushes its hit regions: the title bar, the summary band and each button.
// The self view's player is the one thing besides the canvas it lays out and draws.
void draw_floating_call(const AppView& app, pelk_ui::widget::video_player::VideoPlayer& self_view,
                        views::Canvas& canvas, pelk_ui::widget::Instant now);

}  // namespace app
