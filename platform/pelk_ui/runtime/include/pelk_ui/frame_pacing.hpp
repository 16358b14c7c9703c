#pragma once
// When the window paints. Sync runs on every turn of the loop, so background results are taken
// up; a full paint and present of the window only follows a cause: input, a resize or expose,
// a changed document, a widget that reports a change, asks for animation frames or is in a call.

#include <vector>

#include "crdt/document.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::frame {

// Frame intervals: an animation asks for the display's pace; otherwise, in a call too, the
// window has no interval and waits for input, a wake from background work
// (pelk_ui::wake::request_wake: captured or received media among it) or the widget's next
// timer.
inline constexpr int kAnimationMs = 16;
inline constexpr int kNoTimer = -1;

class FramePacer {
  public:
    // Something outside the widget may have changed the window: input, a resize, an expose.
    void wake() { woken_ = true; }

    // After sync: whether this turn paints. Takes (and so clears) the widget's change mark.
    // A timer the widget named that has come due paints too.
    bool should_paint(widget::Widget& root, crdt::Document& doc, Size logical, float scale,
                      widget::Instant now = widget::Clock::now());
    // After the turn, painted or not: how long to wait for input before the next one, or
    // kNoTimer to wait for input or a wake however long it takes.
    int next_interval_ms(const widget::Widget& root, widget::Instant now = widget::Clock::now());

  private:
    bool painted_once_ = false;
    std::optional<widget::Instant> timer_;  // the widget's next timer, as last asked
    bool woken_ = false;
    // Whether the widget asked for animation frames after the last turn and the one before:
    // one frame more after it stops asking paints what the last one finished (an image load).
    bool asked_ = false;
    bool asked_before_ = false;
    std::uint64_t painted_instance_ = 0;
    std::uint64_t painted_revision_ = 0;
    Size painted_size_;
    float painted_scale_ = 0;
};

}  // namespace pelk_ui::frame
