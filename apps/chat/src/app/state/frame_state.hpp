#pragma once
// The app object's FrameState record (ChatApp.frame): the fields, who sets them and when.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/state/call_metrics.hpp"
#include "app/state/ui_target.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/layout.hpp"
#include "pelk_ui/transition.hpp"

namespace app {

// The main composer's draft as the last frame measured it, for the composer's height.
struct DraftMeasure {
    std::string text;
    double width = -1;
    std::uint64_t text_generation = 0;
    double height = 0;
    bool operator==(const DraftMeasure&) const = default;
};

// What the layout pass and each frame measured, for the events and the frame after it. Set by
// ChatApp::apply_layout (the rectangle and nodes) and ChatApp::draw (the rest); read by hit
// testing, the pane geometry and the next frame.
struct FrameState {
    float scale = 1.0f;
    pelk_ui::Rect app_rect;
    bool narrow_navigation = false;
    bool narrow_details = false;
    bool panes_animating = false;
    std::vector<HitRegion> hit_regions;
    // Where draw_surface's regions begin in hit_regions: each frame's draw sets it, and every
    // draw_surface replaces what the one before it appended.
    std::optional<std::size_t> surface_regions_start;
    std::optional<CallMetrics> call_metrics;
    // The roster's open and close motion; made at its target by the first frame in a call.
    std::optional<pelk_ui::transition::Transition> roster_motion;
    // Measured by each frame, read by composer_rect().
    DraftMeasure draft_measure;
    std::optional<pelk_ui::layout::NodeId> root_node;
    std::optional<pelk_ui::layout::NodeId> video_node;
};

}  // namespace app
