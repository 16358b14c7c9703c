#pragma once
// A value that moves toward a target over time with an easing curve (pane and roster
// animations). The caller passes the time, so frames and tests decide what "now" is.

#include <chrono>

#include "pelk_ui/theme.hpp"

namespace pelk_ui::transition {

using Clock = std::chrono::steady_clock;

class Transition {
  public:
    // At rest at the value.
    static Transition at(double value);

    // Starts moving from the current value to target over duration; a zero duration (or an
    // unchanged target) does not animate.
    void set_target(double target, Clock::time_point now, std::chrono::milliseconds duration,
                    theme::Easing easing = theme::Easing::EaseOutCubic);
    // With the theme's duration and easing; none when the theme asks for reduced motion.
    void set_target(double target, Clock::time_point now, const theme::Theme& theme);

    double value(Clock::time_point now) const;
    double target() const { return to_; }
    bool is_animating(Clock::time_point now) const;

  private:
    double from_ = 0;
    double to_ = 0;
    Clock::time_point start_{};
    std::chrono::milliseconds duration_{0};
    theme::Easing easing_ = theme::Easing::EaseOutCubic;
};

}  // namespace pelk_ui::transition
