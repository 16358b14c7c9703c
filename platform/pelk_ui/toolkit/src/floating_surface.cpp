/*
 * Tracks where a floating panel sits: attached, as an offset leftwards and upwards from the app
 * window's lower right corner, or detached, as a rectangle of its own. A drag runs through
 * begin_drag, update_drag and end_drag; when the pointer leaves the window, update_drag answers
 * true and detach_at completes the move out. The way back starts with set_return_flags and ends
 * with confirm_app_adoption, which also starts the timed scaling that presentation_transform
 * computes. Callers pass in the time, so no clock is read here.
 */
#include "pelk_ui/floating_surface.hpp"

#include <algorithm>
#include <cmath>

namespace pelk_ui::floating_surface {

FloatingPlacement::FloatingPlacement(Size preferred) : preferred_(preferred) {}

void FloatingPlacement::set_size(Size size) {
    // An unusable size is ignored as a whole, and the earlier one stays.
    if (std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
        size.height > 0)
        preferred_ = size;
}

void FloatingPlacement::set_attached_chrome(double left, double top, double right, double bottom) {
    auto sane = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    chrome_ = {sane(left), sane(top), sane(right), sane(bottom)};
}

Point FloatingPlacement::clamp_offset(const Rect& app, Point offset) const {
    double frame_w = preferred_.width + chrome_.left + chrome_.right;
    double frame_h = preferred_.height + chrome_.top + chrome_.bottom;
    // A window smaller than the frame pins it to the lower right corner.
    double max_x = std::max(0.0, app.width() - frame_w);
    double max_y = std::max(0.0, app.height() - frame_h);
    // In an app 800 wide, a frame of 300 may be offset by 500 at most, so 600 becomes 500. With
    // this argument order a NaN offset ends up as 0.
    return {std::max(0.0, std::min(offset.x, max_x)), std::max(0.0, std::min(offset.y, max_y))};
}

Rect FloatingPlacement::attached_rect(const Rect& app) const {
    // The stored offset is clamped afresh for each call but not overwritten, so a panel pushed in
    // by a small window returns to its place when the window grows.
    Point offset = clamp_offset(app, offset_);
    double x1 = app.x1 - offset.x - chrome_.right;
    double y1 = app.y1 - offset.y - chrome_.bottom;
    return {x1 - preferred_.width, y1 - preferred_.height, x1, y1};
}

Rect FloatingPlacement::rect(const Rect& app, const Rect& anchor) const {
    (void)anchor;
    return detached_ ? detached_rect_ : attached_rect(app);
}

bool FloatingPlacement::is_handoff_animating(Clock::time_point now) const {
    // A pinned progress stands still, so there is nothing to animate whatever the other flags say.
    if (pinned_progress_) return false;
    if (handing_over_ || adoption_pending_) return true;
    return handoff_started_ && now >= *handoff_started_ &&
           now - *handoff_started_ < kHandoffDuration;
}

void FloatingPlacement::begin_drag(const Rect& app, const Rect& anchor, Point pointer) {
    (void)anchor;
    // A detached surface can be dragged here only once its return has been requested.
    if (detached_ && !return_requested_) return;
    dragging_ = true;
    drag_start_pointer_ = pointer;
    // The start value is a position when detached but an offset from the lower right corner when
    // attached; update_drag treats the two accordingly.
    drag_start_offset_ = detached_ ? detached_rect_.origin() : clamp_offset(app, offset_);
}

bool FloatingPlacement::update_drag(const Rect& app, const Rect& anchor, Point pointer) {
    (void)anchor;
    if (!dragging_) return false;
    if (detached_) {
        // On its way back: the surface follows the pointer; it is outside the window already.
        detached_rect_ =
            Rect::from_origin_size({drag_start_offset_.x + pointer.x - drag_start_pointer_.x,
                                    drag_start_offset_.y + pointer.y - drag_start_pointer_.y},
                                   detached_rect_.size());
        return false;
    }
    // The offset is measured from the right and bottom, hence the minus: moving the pointer 30 to
    // the right turns an offset of 100 into 70.
    Point moved{drag_start_offset_.x - (pointer.x - drag_start_pointer_.x),
                drag_start_offset_.y - (pointer.y - drag_start_pointer_.y)};
    offset_ = clamp_offset(app, moved);
    // The pointer decides, not the panel, which clamp_offset keeps inside. The flag makes this
    // answer true once per handover; it stays set until detach_at, confirm_app_adoption or
    // clear_transient resets it.
    if (!app.contains(pointer) && !handing_over_) {
        handing_over_ = true;
        return true;
    }
    return false;
}

void FloatingPlacement::end_drag(const Rect& anchor) {
    (void)anchor;
    dragging_ = false;
}

void FloatingPlacement::detach_at(const Rect& rect, Size size, bool flag) {
    detached_ = true;
    detached_rect_ = rect;
    detached_flag_ = flag;
    // The size becomes the preferred one for later attached layout; the detached rectangle is
    // taken as given and need not match it.
    set_size(size);
    dragging_ = false;
    handing_over_ = false;
    adoption_pending_ = false;
    return_requested_ = false;
}

void FloatingPlacement::set_return_flags() {
    if (!detached_) return;
    return_requested_ = true;
    adoption_pending_ = true;
}

void FloatingPlacement::confirm_app_adoption(const Rect& app, Clock::time_point now) {
    // This must run before detached_ is cleared. With app.x1 = 800, a surface ending at 750 and
    // right chrome of 10, the offset is 40, and attached_rect gives 800 - 40 - 10 = 750 again.
    if (detached_) {
        // The offset that puts the frame's lower right corner where the surface's was.
        offset_ = {app.x1 - (detached_rect_.x1 + chrome_.right),
                   app.y1 - (detached_rect_.y1 + chrome_.bottom)};
    }
    detached_ = false;
    handing_over_ = false;
    adoption_pending_ = false;
    return_requested_ = false;
    // A surface that lay outside the window has an offset out of range here, and is pulled to the
    // nearest place inside.
    offset_ = clamp_offset(app, offset_);
    handoff_started_ = now;
}

void FloatingPlacement::reattach_to_app(const Rect& app, const Rect& anchor,
                                        Clock::time_point now) {
    (void)anchor;
    dragging_ = false;
    confirm_app_adoption(app, now);
}

void FloatingPlacement::pin_handoff_for_visual_review(std::uint32_t permille) {
    pinned_progress_ = std::min<double>(permille, 1000) / 1000.0;
}

Affine FloatingPlacement::presentation_transform(const Rect& content, bool reduced_motion,
                                                 Clock::time_point now) const {
    if (reduced_motion) return Affine::identity();
    // Staying at 1 means no transform, which covers no handoff, one not yet begun and one that is
    // over.
    double t = 1;
    if (pinned_progress_) {
        t = *pinned_progress_;
    } else if (handoff_started_ && now >= *handoff_started_ &&
               now - *handoff_started_ < kHandoffDuration) {
        t = std::chrono::duration<double>(now - *handoff_started_) /
            std::chrono::duration<double>(kHandoffDuration);
    }
    if (t >= 1) return Affine::identity();
    // Ease-out: fast at first, then slowing. At t = 0.5 this is 0.875, so a window copy is drawn
    // at 0.9875 of its size.
    double eased = 1 - std::pow(1 - t, 3);
    // A desktop surface on its way back shrinks away; the window's copy grows in.
    bool returning = detached_ && adoption_pending_;
    double s = returning ? 1 - 0.1 * eased : 0.9 + 0.1 * eased;
    Point c = content.center();
    // The translation keeps the centre fixed: c.x * s + c.x * (1 - s) = c.x.
    return {s, 0, 0, s, c.x * (1 - s), c.y * (1 - s)};
}

void FloatingPlacement::settle_in_window() {
    detached_ = false;
    detached_flag_ = false;
}

// Drops a drag or handoff in progress, but keeps the offset, the size and whether the surface is
// detached.
void FloatingPlacement::clear_transient() {
    dragging_ = false;
    handing_over_ = false;
    adoption_pending_ = false;
    return_requested_ = false;
    handoff_started_.reset();
    pinned_progress_.reset();
}

std::optional<Rect> protocol_rect(const Rect& reported) {
    // Anything beyond a very large desktop is a confused host, not a place to draw.
    constexpr double kLimit = 1 << 16;
    // Negative coordinates are accepted, as a desktop may extend left of or above its origin.
    for (double v : {reported.x0, reported.y0, reported.x1, reported.y1})
        if (!std::isfinite(v) || std::abs(v) > kLimit) return std::nullopt;
    if (reported.is_empty()) return std::nullopt;
    return reported;
}

}  // namespace pelk_ui::floating_surface
