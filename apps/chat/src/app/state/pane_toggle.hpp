#pragma once
// The open state of a sliding side pane: its eased value, its wide-layout default and the
// user's override. The sidebar and the right pane have one each.
//
// Time is passed in (the frame's instant), so the animation follows whatever clock drives the
// frames, a test's included.

#include <chrono>
#include <optional>

namespace app {

struct PaneToggle {
    using Clock = std::chrono::steady_clock;

    Clock::time_point last_step{};
    double value = 0;  // 0 closed, 1 open
    bool wide_default = false;
    std::optional<bool> user_override;
    std::optional<bool> recorded_layout;  // the narrowness seen by the last set_narrow

    // Value 1 when open else 0, no override, no layout recorded yet.
    static PaneToggle make(bool open, Clock::time_point now = Clock::now());
    static PaneToggle open(Clock::time_point now = Clock::now()) { return make(true, now); }
    static PaneToggle closed(Clock::time_point now = Clock::now()) { return make(false, now); }

    // The override when set, else the wide default outside narrow layouts.
    bool target(bool narrow) const { return user_override.value_or(wide_default && !narrow); }

    // Records the layout: the first call snaps the value to the target, a change of layout
    // drops the user's override.
    void set_narrow(bool narrow);
    // Moves the value toward the target by the time since the last step; answers whether it is
    // still moving.
    bool step(bool narrow, Clock::time_point now);
    // The user's choice: the opposite of the current target.
    void toggle(bool narrow);

    bool operator==(const PaneToggle&) const = default;
};

// 1 − (1 − v)³ of the value clamped to 0..1.
double ease_out_cubic(const PaneToggle& toggle);

}  // namespace app
