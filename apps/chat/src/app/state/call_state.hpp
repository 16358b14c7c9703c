#pragma once
// The call the local user is in and the local call flags.

#include <cstdint>
#include <string>
#include <string_view>

#include "pelk_ui/floating_surface.hpp"
#include "pelk_ui/geometry.hpp"

namespace app {

using pelk_ui::floating_surface::FloatingPlacement;

// The start value of the call's placement: resting, not dragged, 360 by 220.
inline FloatingPlacement call_surface_default() {
    return FloatingPlacement(pelk_ui::Size{360, 220});
}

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
    // No drag in progress, no hand-over pending; size and position stay. A surface left on
    // the desktop comes back into the window: its host closes it once the call is gone, and a
    // later call would have no surface to show it on.
    void reset_surface() {
        placement.clear_transient();
        placement.settle_in_window();
    }

    bool operator==(const CallState&) const = default;
};

}  // namespace app
