/*
 * Passes events, painting and accessibility calls through a list of overlays in which later ones
 * lie on top. Painting and node collection go forward through the list, while events and semantic
 * actions go backward and stop at the first overlay that accepts them.
 */
#include "pelk_ui/overlay.hpp"

#include <algorithm>

#include "overlay_access.hpp"

namespace pelk_ui::overlay {

void OverlayLayer::add(std::shared_ptr<Overlay> overlay) {
    // Null is dropped here, which lets the loops below dereference the entries without a check.
    if (overlay) overlays_.push_back(std::move(overlay));
}

bool OverlayLayer::handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                                float scale) {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        // Hidden overlays are asked too, unlike in paint and the semantic actions, so each
        // overlay's own handler has to decide what to do with an event while it is hidden.
        if ((*it)->handle_event(event, modifiers, scale)) return true;
    }
    return false;
}

void OverlayLayer::paint(surface::Scene& scene, const frame::PaintInputs& inputs, Size logical) {
    widget::PaintContext context{
        scene,        inputs.text, inputs.theme, Affine::scale(inputs.scale),
        inputs.scale, logical,     inputs.now};
    for (const auto& overlay : overlays_) {
        if (overlay->visible()) overlay->paint(context);
    }
}

bool OverlayLayer::take_changed() {
    bool changed = false;
    // Every overlay's mark is taken, not just the first one's.
    for (const auto& overlay : overlays_) changed = overlay->take_changed() || changed;
    return changed;
}

bool OverlayLayer::any_visible() const {
    return std::any_of(overlays_.begin(), overlays_.end(),
                       [](const auto& o) { return o->visible(); });
}

std::vector<a11y::AccessNode> OverlayLayer::accessibility() const {
    std::vector<a11y::AccessNode> nodes;
    for (const auto& overlay : overlays_) {
        if (!overlay->visible()) continue;
        for (auto& node : overlay->accessibility()) nodes.push_back(std::move(node));
    }
    return nodes;
}

bool OverlayLayer::perform_semantic_action(std::string_view control_id,
                                           const a11y::SemanticAction& action) {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        // Only visible overlays may act, matching accessibility(), which lists no nodes of hidden
        // ones.
        if ((*it)->visible() && (*it)->perform_semantic_action(control_id, action)) return true;
    }
    return false;
}

atspi::Layer accessibility_layer(OverlayLayer& layer) {
    // The callbacks hold a reference to the layer and ask it at each call, so overlays added or
    // shown later are seen without building a new atspi::Layer.
    return {[&layer] { return layer.accessibility(); },
            [&layer](std::string_view id, const a11y::SemanticAction& action) {
                return layer.perform_semantic_action(id, action);
            },
            [&layer] { return layer.any_visible(); }};
}

}  // namespace pelk_ui::overlay
