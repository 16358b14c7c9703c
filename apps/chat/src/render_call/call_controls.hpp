#pragma once
// The expanded call's control bar: mute, deafen, camera, screen share, collapse and leave, laid out
// in rows centred at the bottom of the window. Laying out paints nothing; the stage paints the bar.

#include <string>
#include <vector>

#include "app/state/app_view.hpp"
#include "app/state/ui_target.hpp"
#include "pelk_ui/geometry.hpp"

namespace app {

struct CallControl {
    std::string label;
    bool active = false;
    bool danger = false;
    bool enabled = true;
    UiTarget target;
    pelk_ui::Rect rect;
    bool operator==(const CallControl&) const = default;
};

struct CallControlBar {
    pelk_ui::Rect rect;
    std::vector<CallControl> controls;
    bool operator==(const CallControlBar&) const = default;
};

// The six controls with their labels for the current flags, from the cached measurements
// (or the defaults before any expanded frame measured them).
CallControlBar draw_call_controls(const AppView& app);

}  // namespace app
