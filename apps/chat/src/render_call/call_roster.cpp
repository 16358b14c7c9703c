// The participants roster's open and close motion, read by the floating call.

#include "app/chat_app.hpp"
#include "render_call/call_stage.hpp"
#include "render_call/call_tiles.hpp"

namespace app {

namespace {
// From this many tiles on, the roster is too long to show.
constexpr std::size_t kRosterTileLimit = 13;
}  // namespace

void advance_call_roster(ChatApp& app, const pelk_ui::theme::Theme& theme,
                         pelk_ui::widget::Instant now) {
    RosterTransition& roster = app.call_state.roster;
    if (roster.pinned) {
        roster.animating = false;
        return;
    }
    bool open = app.call_state.participants_open && app.call_tiles().size() < kRosterTileLimit;
    double target = open ? 1 : 0;
    if (!app.roster_motion) {
        app.roster_motion = pelk_ui::transition::Transition::at(target);
    } else if (app.roster_motion->target() != target) {
        app.roster_motion->set_target(target, now, theme);
    }
    roster.value = app.roster_motion->value(now);
    roster.animating = app.roster_motion->is_animating(now);
}

}  // namespace app
