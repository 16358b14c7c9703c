#pragma once
// The expanded call: the title and who is in it, the stage (a grid of tiles, or a featured
// screen share above a strip), the local user's self view and the control bar. The frame paints
// its backdrop and calls it when in a call and expanded.

#include "app/state/app_view.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget.hpp"
#include "pelk_ui/widget/video_player.hpp"
#include "views/painters.hpp"

namespace app {

// Paints the expanded call and pushes the enabled controls' hit regions. The stage covers the
// window, so the regions pushed before it are dropped: nothing hidden under it can be pressed.
// The self view's player is the one thing besides the canvas it lays out and draws.
void draw_expanded_call(const AppView& app, pelk_ui::widget::video_player::VideoPlayer& self_view,
                        views::Canvas& canvas);

// The window background with the scrim over it as one opaque colour: the 8-bit channels the
// scene gives painting the two over each other, so that one fill stands for both.
pelk_ui::Color expanded_call_backdrop(const pelk_ui::theme::Theme& theme);

// Whether the expanded call's opaque backdrop lands on every device pixel of the window: then
// nothing painted before it can show through.
bool expanded_call_hides_window(const AppView& app, const pelk_ui::widget::PaintContext& context);

}  // namespace app
