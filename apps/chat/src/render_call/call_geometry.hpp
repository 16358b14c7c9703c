#pragma once
// The expanded call's geometry as pure functions: the stage under the title band and above the
// control bar, the balanced grid of tiles, the featured stage with its strip, and the control
// bar's rows. Window units; nothing here reads the app object.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "pelk_ui/geometry.hpp"
#include "render_call/call_metrics.hpp"

namespace app {

// Where the call's tiles go: rectangle i belongs to tile i. A grid has only tiles; a featured
// layout also has the stage of the featured content and its tiles form the strip under it.
struct CallLayout {
    std::vector<pelk_ui::Rect> tiles;
    std::optional<pelk_ui::Rect> featured_stage;

    bool featured() const { return featured_stage.has_value(); }
    bool operator==(const CallLayout&) const = default;
};

// The control bar's rectangle and one button rectangle per control width, in order.
struct ControlBarGeometry {
    pelk_ui::Rect bar;
    std::vector<pelk_ui::Rect> buttons;
    std::size_t rows = 0;
    bool operator==(const ControlBarGeometry&) const = default;
};

// Controls fill rows left to right within the app's width less the side margins (at least
// 120); the bar is centred with its bottom 18 above the app's.
ControlBarGeometry layout_control_bar(const pelk_ui::Rect& app, std::span<const double> widths,
                                      const CallControlLayout& metrics);

// Between the title band and 14 above the bar, inside side margins of 5% of the width (16 to 40).
pelk_ui::Rect call_stage(const pelk_ui::Rect& app, const pelk_ui::Rect& bar,
                         const CallControlLayout& metrics);

// The column count whose tiles score best (wide enough, not too far from 0.85 to 2.4 in
// aspect), every row centred; nothing for a stage of 1 px or less.
CallLayout grid_layout(const pelk_ui::Rect& stage, std::size_t tiles);

// The featured stage above a strip of tiles at most 1.5 times as wide as high, centred.
CallLayout featured_layout(const pelk_ui::Rect& stage, std::size_t tiles);

}  // namespace app
