#include "app/state/pane_toggle.hpp"

#include <algorithm>
#include <cmath>

namespace app {
namespace {

// One slow frame must not jump a pane shut.
constexpr double kMaxStepSeconds = 0.1;
constexpr double kRate = 14;
constexpr double kRestDistance = 0.001;

double clamp_unit(double v) {
    return std::max(0.0, std::min(v, 1.0));
}

}  // namespace

PaneToggle PaneToggle::make(bool open, Clock::time_point now) {
    PaneToggle toggle;
    toggle.last_step = now;
    toggle.value = open ? 1.0 : 0.0;
    toggle.wide_default = open;
    return toggle;
}

void PaneToggle::set_narrow(bool narrow) {
    if (recorded_layout == narrow) return;
    if (!recorded_layout) {
        // A window that opens narrow starts with its panes closed, without animating.
        recorded_layout = narrow;
        value = target(narrow) ? 1.0 : 0.0;
        return;
    }
    recorded_layout = narrow;
    user_override.reset();
}

bool PaneToggle::step(bool narrow, Clock::time_point now) {
    // A clock that went backwards (or a toggle made on another clock) counts as no time.
    double dt = std::chrono::duration<double>(now - last_step).count();
    dt = std::max(0.0, std::min(dt, kMaxStepSeconds));
    last_step = now;
    double goal = target(narrow) ? 1.0 : 0.0;
    value += (1 - std::exp(-kRate * dt)) * (goal - value);
    if (std::abs(value - goal) < kRestDistance) {
        value = goal;
        return false;
    }
    return true;
}

void PaneToggle::toggle(bool narrow) {
    user_override = !target(narrow);
}

double ease_out_cubic(const PaneToggle& toggle) {
    double rest = 1 - clamp_unit(toggle.value);
    return 1 - rest * rest * rest;
}

}  // namespace app
