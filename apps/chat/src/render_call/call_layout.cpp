/*
 * Derives the call's rectangles from the app view by handing its state to the pure geometry
 * functions. The expanded path goes from the control bar's rectangle to the stage and from there
 * to the tiles; the floating path places a surface against an anchor and then puts a frame around
 * it. Nothing is kept between calls, so painting code that asks twice with an unchanged view works
 * from the same inputs.
 */
#include "render_call/call_layout.hpp"

#include "render_call/call_controls.hpp"
#include "render_call/floating_geometry.hpp"

namespace app {

pelk_ui::Rect call_stage_rect(const AppView& app) {
    const std::optional<CallMetrics>& metrics = app.frame.call_metrics;
    // Until a frame has stored measurements, default-constructed metrics stand in.
    CallControlLayout layout = metrics ? metrics->layout : CallControlLayout{};
    return call_stage(app.frame.app_rect, draw_call_controls(app).rect, layout);
}

CallLayout call_layout(const AppView& app) {
    pelk_ui::Rect stage = call_stage_rect(app);
    std::size_t tiles = app.call_tiles().size();
    return app.featured_participant() ? featured_layout(stage, tiles) : grid_layout(stage, tiles);
}

pelk_ui::Rect expanded_call_rect(const AppView& app) {
    CallLayout layout = call_layout(app);
    if (!layout.tiles.empty()) return layout.tiles.front();
    if (layout.featured_stage) return *layout.featured_stage;
    return call_stage_rect(app);
}

pelk_ui::Rect call_anchor_rect(const AppView& app) {
    return app.surface_anchor.is_empty() ? app.frame.app_rect : app.surface_anchor;
}

pelk_ui::Rect call_surface_rect(const AppView& app) {
    if (app.call_state.expanded) return expanded_call_rect(app);
    return app.call_state.placement.rect(app.frame.app_rect, call_anchor_rect(app));
}

double call_roster_height(const AppView& app) {
    return floating_roster_height(app.call_state.roster.value);
}

pelk_ui::Rect call_surface_frame(const AppView& app) {
    return floating_frame(call_surface_rect(app), app.call_state.roster.value);
}

}  // namespace app
