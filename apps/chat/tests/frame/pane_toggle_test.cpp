// A sliding pane's toggle: snapping on the first layout, dropping the override on a layout
// change, and the frame-rate independent approach to its target.

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "app/state/pane_toggle.hpp"

namespace {

using app::PaneToggle;
using namespace std::chrono_literals;

// An hour past the clock's epoch, so a time slightly before kStart is still after the epoch.
const PaneToggle::Clock::time_point kStart = PaneToggle::Clock::time_point{} + 1h;

// The sidebar starts open, but its target in the narrow layout is closed. The first set_narrow
// moves the value there at once, so the next step has nothing to animate and returns false.
TEST(frame_PaneToggle, TheFirstLayoutSnapsToItsTargetWithoutAnimating) {
    PaneToggle sidebar = PaneToggle::open(kStart);
    sidebar.set_narrow(true);
    EXPECT_EQ(sidebar.value, 0.0);
    EXPECT_FALSE(sidebar.step(true, kStart + 16ms));

    PaneToggle wide = PaneToggle::open(kStart);
    wide.set_narrow(false);
    EXPECT_EQ(wide.value, 1.0);
    EXPECT_FALSE(wide.step(false, kStart + 16ms));
}

TEST(frame_PaneToggle, ALayoutChangeDropsTheOverrideAndTheSameLayoutKeepsIt) {
    PaneToggle sidebar = PaneToggle::open(kStart);
    sidebar.set_narrow(true);
    // The argument is the layout, not the wanted state. The sidebar's target in the narrow layout
    // is closed, so flipping it stores an override of true.
    sidebar.toggle(true);
    EXPECT_EQ(sidebar.user_override, true);
    sidebar.set_narrow(true);
    EXPECT_EQ(sidebar.user_override, true);

    sidebar.set_narrow(false);
    EXPECT_EQ(sidebar.user_override, std::nullopt);
    EXPECT_TRUE(sidebar.target(false));  // the wide default
    EXPECT_FALSE(sidebar.target(true));
}

TEST(frame_PaneToggle, ToggleFlipsTheCurrentTarget) {
    PaneToggle details = PaneToggle::closed(kStart);
    details.toggle(false);
    EXPECT_TRUE(details.target(false));
    EXPECT_TRUE(details.target(true));  // an override holds in every layout until one changes
    details.toggle(false);
    EXPECT_FALSE(details.target(false));
}

TEST(frame_PaneToggle, AStepApproachesByElapsedTimeCappedAtATenthOfASecond) {
    struct Row {
        const char* name;
        std::chrono::milliseconds elapsed;
        double expected;
    };
    // Each step closes 1 - exp(-14 t) of the gap, with t in seconds. From 0 to 1, 16 ms gives
    // about 0.20, and 100 ms or more gives about 0.75.
    const Row rows[] = {
        {"one 60 Hz frame", 16ms, 1 - std::exp(-14 * 0.016)},
        {"a tenth of a second", 100ms, 1 - std::exp(-1.4)},
        {"a stall counts as a tenth", 2000ms, 1 - std::exp(-1.4)},
        {"a clock that went back counts as nothing", -50ms, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PaneToggle details = PaneToggle::closed(kStart);
        // This first layout uses up the snap, so the toggle below animates from 0.
        details.set_narrow(false);
        details.toggle(false);
        bool moving = details.step(false, kStart + row.elapsed);
        EXPECT_NEAR(details.value, row.expected, 1e-12);
        EXPECT_TRUE(moving);
        // The full time is recorded even when it was capped or ran backwards, so a later step does
        // not make up for the difference.
        EXPECT_EQ(details.last_step, kStart + row.elapsed);
    }
}

TEST(frame_PaneToggle, ThePaneSnapsOntoItsTargetAndStopsMoving) {
    PaneToggle details = PaneToggle::closed(kStart);
    details.set_narrow(false);
    details.toggle(false);
    auto now = kStart;
    int frames = 0;
    // A step covers only a fraction of the remaining gap, about a fifth at 16 ms, so without the
    // final snap the value would only creep towards 1. The limit of 200 frames keeps a missing
    // snap from looping for long.
    while (details.step(false, now += 16ms)) {
        ASSERT_LT(++frames, 200);
        ASSERT_LT(details.value, 1.0);
    }
    EXPECT_EQ(details.value, 1.0);
    EXPECT_GT(frames, 10);  // it animated rather than jumped
    EXPECT_FALSE(details.step(false, now += 16ms));
}

TEST(frame_PaneToggle, EaseOutCubicOfTheClampedValue) {
    struct Row {
        double value;
        double eased;
    };
    // The curve is 1 - (1 - v)^3, so 0.5 gives 1 - 0.125 = 0.875. Without the clamp, 1.5 would
    // give 1.125 and overshoot the open position.
    const Row rows[] = {{0, 0}, {0.5, 0.875}, {1, 1}, {-0.5, 0}, {1.5, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        PaneToggle toggle;
        toggle.value = row.value;
        EXPECT_DOUBLE_EQ(app::ease_out_cubic(toggle), row.eased);
    }
}

}  // namespace
