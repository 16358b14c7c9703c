#pragma once
// The call the local user is in and the local call flags.

#include <cstdint>
#include <string>
#include <string_view>

#include "pelk_ui/geometry.hpp"

namespace app {

// Where the floating call surface sits and what moves it. A stand-in for the toolkit's
// floating placement until the toolkit offers one: it keeps the preferred size and the
// transient drag and hand-over state that entering and leaving a call clear.
struct FloatingPlacement {
    pelk_ui::Size preferred{360, 220};
    pelk_ui::Size attached_size;
    bool dragging = false;
    bool handoff_pending = false;
    bool adoption_pending = false;
    bool detached = false;

    bool is_dragging() const { return dragging; }
    bool is_handoff_animating() const { return handoff_pending || adoption_pending; }
    void clear_transient() {
        dragging = false;
        handoff_pending = false;
        adoption_pending = false;
    }
    bool operator==(const FloatingPlacement&) const = default;
};

// The start value of the call's placement: resting, 360 by 220.
inline FloatingPlacement call_surface_default() { return FloatingPlacement{}; }

// The call roster's open and close animation.
struct RosterTransition {
    double value = 1;
    bool animating = false;
    bool pinned = false;  // a screenshot scene holds the value; frames leave it alone
    bool operator==(const RosterTransition&) const = default;
};

struct CallState {
    FloatingPlacement placement = call_surface_default();
    std::string channel;  // the current call's voice channel, and the last one after leaving
    bool in_call = false;
    bool expanded = false;
    bool participants_open = true;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;  // the camera is off
    bool sharing = false;
    RosterTransition roster;

    void enter(std::string channel_id) {
        in_call = true;
        channel = std::move(channel_id);
        expanded = false;
        reset_surface();
        deafened = false;
        sharing = false;
    }
    void enter_cloned(const std::string& channel_id) { enter(channel_id); }
    void enter_str(std::string_view channel_id) { enter(std::string(channel_id)); }
    // Channel, muted, deafened, audio only and the roster carry over to the next call.
    void leave() {
        in_call = false;
        expanded = false;
        reset_surface();
        sharing = false;
    }
    // No drag in progress, no hand-over pending; size and position stay.
    void reset_surface() { placement.clear_transient(); }

    bool operator==(const CallState&) const = default;
};

}  // namespace app
