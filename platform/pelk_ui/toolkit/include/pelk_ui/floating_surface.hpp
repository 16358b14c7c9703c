#pragma once
// Where a floating overlay sits (a call panel over the window) and how it moves: attached to
// the window at an offset from its lower right corner, dragged, carried out onto the desktop
// (detached, at a rectangle the desktop host reports) and handed back with a short animation.
// The caller passes the time, the window's rectangle and the host's anchor rectangle; the
// placement keeps only its own state.

#include <chrono>
#include <cstdint>
#include <optional>

#include "pelk_ui/geometry.hpp"

namespace pelk_ui::floating_surface {

using Clock = std::chrono::steady_clock;

// The chrome drawn around the content rectangle (title bar, margins, roster), per side.
struct Chrome {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Chrome&) const = default;
};

// How long a hand-over between the window and the desktop animates.
inline constexpr std::chrono::milliseconds kHandoffDuration{200};
// The gap kept between an attached overlay's frame and the window's edges.
inline constexpr double kEdgeMargin = 16;

class FloatingPlacement {
  public:
    explicit FloatingPlacement(Size preferred = {360, 220});

    // The content rectangle: inside the window while attached, the host's rectangle while
    // detached (in the host surface's own units).
    Rect rect(const Rect& app, const Rect& anchor) const;
    Size preferred() const { return preferred_; }
    void set_size(Size size);
    void set_attached_chrome(double left, double top, double right, double bottom);
    const Chrome& chrome() const { return chrome_; }

    bool is_detached() const { return detached_; }
    bool is_dragging() const { return dragging_; }
    // The desktop host asked for the surface and may still be opening it.
    bool is_handing_over() const { return handing_over_; }
    bool is_handoff_animating(Clock::time_point now) const;
    // Set when the detached surface went away without a new place (its window was closed).
    bool return_requested() const { return return_requested_; }
    // The flag the host reported with the detached surface's geometry.
    bool detached_flag() const { return detached_flag_; }

    // Drags move the attached overlay with the pointer, kept inside the window; a drag whose
    // pointer leaves the window answers true once: the overlay should go to the desktop. A
    // detached overlay whose return was asked for is carried by the pointer too (its rectangle
    // moves with it) until the window takes it back.
    void begin_drag(const Rect& app, const Rect& anchor, Point pointer);
    bool update_drag(const Rect& app, const Rect& anchor, Point pointer);
    void end_drag(const Rect& anchor);

    // The host reports where the detached surface is: the placement becomes detached there.
    void detach_at(const Rect& rect, Size size, bool flag);
    // Detached at the rectangle without a host report (a picture of the desktop state).
    void detach_to_desktop(const Rect& rect) { detach_at(rect, rect.size(), false); }
    // The detached surface closed without a new place: it wants to come back.
    void set_return_flags();
    // The window took the overlay back (after a return): settle inside it, where the detached
    // surface was as far as the window allows.
    void confirm_app_adoption(const Rect& app, Clock::time_point now = Clock::now());
    void reattach_to_app(const Rect& app, const Rect& anchor, Clock::time_point now = Clock::now());

    // Scales in from a little smaller while a hand-over animates, about the content's centre
    // (a detached surface whose return is pending shrinks away instead); identity at rest or
    // with reduced motion.
    Affine presentation_transform(const Rect& content, bool reduced_motion,
                                  Clock::time_point now = Clock::now()) const;

    // Holds the hand-over's presentation at a fixed point for a still picture: permille of
    // its course (0 starts it, 1000 or more is at rest), whatever the clock says. No frames are
    // asked for while it holds; clear_transient lets go of it.
    void pin_handoff_for_visual_review(std::uint32_t permille);
    std::optional<double> pinned_handoff() const { return pinned_progress_; }

    // The desktop surface is gone without the window adopting it (its call ended): attached
    // again at its last place in the window, without a hand-over.
    void settle_in_window();

    // Entering or leaving a call: no drag, no hand-over, no pending return; size and position stay.
    void clear_transient();

    bool operator==(const FloatingPlacement&) const = default;

  private:
    Rect attached_rect(const Rect& app) const;
    Point clamp_offset(const Rect& app, Point offset) const;

    Size preferred_;
    Chrome chrome_;
    // The frame's lower right corner, measured inward from the window's lower right corner.
    Point offset_{kEdgeMargin, kEdgeMargin};
    bool detached_ = false;
    Rect detached_rect_;
    bool detached_flag_ = false;
    bool dragging_ = false;
    Point drag_start_pointer_;
    Point drag_start_offset_;
    bool handing_over_ = false;
    bool return_requested_ = false;
    bool adoption_pending_ = false;
    std::optional<Clock::time_point> handoff_started_;
    std::optional<double> pinned_progress_;
};

// The host's rectangle as the placement takes it: finite, positive and of a sane size, else none.
std::optional<Rect> protocol_rect(const Rect& reported);

}  // namespace pelk_ui::floating_surface
