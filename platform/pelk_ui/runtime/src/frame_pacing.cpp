#include "pelk_ui/frame_pacing.hpp"

namespace pelk_ui::frame {

bool FramePacer::should_paint(widget::Widget& root, crdt::Document& doc, Size logical, float scale) {
    bool changed = root.take_state_changed();
    auto heads = doc.heads();
    bool paint = !painted_once_ || woken_ || changed || asked_ || asked_before_ || root.in_call() ||
                 heads != painted_heads_ || logical != painted_size_ || scale != painted_scale_;
    woken_ = false;
    if (!paint) return false;
    painted_once_ = true;
    painted_heads_ = std::move(heads);
    painted_size_ = logical;
    painted_scale_ = scale;
    return true;
}

int FramePacer::next_interval_ms(const widget::Widget& root) {
    asked_before_ = asked_;
    asked_ = root.needs_animation_frame();
    if (asked_ || asked_before_) return kAnimationMs;
    return root.in_call() ? kCallMs : kIdleMs;
}

}  // namespace pelk_ui::frame
