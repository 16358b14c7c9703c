/*
 * Moves a number from one endpoint to another over time without a timer: callers pass the current
 * time into each read. A new target starts from the value reached at that moment, so a change
 * midway does not jump. The theme overload turns reduced motion into a zero duration, which makes
 * reads return the target at once.
 */
#include "pelk_ui/transition.hpp"

#include <cmath>

namespace pelk_ui::transition {

Transition Transition::at(double value) {
    Transition t;
    t.from_ = t.to_ = std::isfinite(value) ? value : 0;
    return t;
}

void Transition::set_target(double target, Clock::time_point now,
                            std::chrono::milliseconds duration, theme::Easing easing) {
    // Repeating the current target must not restart the clock, or a caller setting it on each
    // frame would never arrive.
    if (!std::isfinite(target) || target == to_) return;
    // Has to run before the assignments below, since value() reads the fields they overwrite.
    from_ = value(now);
    to_ = target;
    start_ = now;
    duration_ = duration.count() > 0 ? duration : std::chrono::milliseconds(0);
    easing_ = easing;
}

void Transition::set_target(double target, Clock::time_point now, const theme::Theme& theme) {
    auto ms = std::chrono::milliseconds(
        theme.reduced_motion || !(theme.motion_ms > 0) ? 0 : static_cast<long>(theme.motion_ms));
    set_target(target, now, ms, theme.easing);
}

double Transition::value(Clock::time_point now) const {
    // The zero check also guards the division below.
    if (duration_.count() == 0 || now >= start_ + duration_) return to_;
    double t = std::chrono::duration<double, std::milli>(now - start_).count() /
               static_cast<double>(duration_.count());
    return from_ + (to_ - from_) * theme::ease(easing_, t);
}

bool Transition::is_animating(Clock::time_point now) const {
    return duration_.count() > 0 && now < start_ + duration_;
}

}  // namespace pelk_ui::transition
