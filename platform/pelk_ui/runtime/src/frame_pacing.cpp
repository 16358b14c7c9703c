/*
 * Decides whether a turn of the loop has to paint and how long the loop may then wait.
 * should_paint compares the document, size and scale with those of the last painted frame, and
 * next_interval_ms records the animation requests and the timer that the next should_paint reads.
 */
#include "pelk_ui/frame_pacing.hpp"

#include <algorithm>

namespace pelk_ui::frame {

bool FramePacer::should_paint(widget::Widget& root, crdt::Document& doc, Size logical, float scale,
                              widget::Instant now) {
    bool changed = root.take_state_changed();
    bool timer_due = timer_ && *timer_ <= now;
    if (timer_due) timer_.reset();
    // The revision moves with every change of the content and costs nothing to read.
    bool doc_changed = doc.instance() != painted_instance_ || doc.revision() != painted_revision_;
    bool paint = !painted_once_ || woken_ || changed || timer_due || asked_ || asked_before_ ||
                 root.in_call() || doc_changed || logical != painted_size_ ||
                 scale != painted_scale_;
    woken_ = false;
    if (!paint) return false;
    painted_once_ = true;
    painted_instance_ = doc.instance();
    painted_revision_ = doc.revision();
    painted_size_ = logical;
    painted_scale_ = scale;
    return true;
}

int FramePacer::next_interval_ms(const widget::Widget& root, widget::Instant now) {
    // The previous request is kept for one more turn, so a last frame is still painted after the
    // animation stops asking.
    asked_before_ = asked_;
    asked_ = root.needs_animation_frame();
    if (asked_ || asked_before_) return kAnimationMs;
    auto due = root.next_timer(now);
    timer_ = due;
    if (!due) return kNoTimer;
    // Rounded up: 0.4 ms left becomes 1 ms, where truncation to 0 would wake the loop before the
    // timer is due.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 24LL * 3600 * 1000));
}

}  // namespace pelk_ui::frame
