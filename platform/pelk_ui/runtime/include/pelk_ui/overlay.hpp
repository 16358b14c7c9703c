#pragma once
// The runtime's own layer over the window: prompts and fields that the runtime (not the root
// widget) draws above the widget's frame, with the first say on every input event.
//
// Each overlay sees every event before the widget, top first, also while hidden (so that a
// shortcut can open it); an overlay that consumes an event ends its road. Visible overlays
// paint after the widget, bottom first. Visible overlays also give screen readers their nodes,
// which the window's accessibility tree lists after the widget's.

#include <memory>
#include <string_view>
#include <vector>

#include "pelk_ui/a11y.hpp"

#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/input.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::overlay {

class Overlay {
  public:
    virtual ~Overlay() = default;
    virtual bool visible() const = 0;
    // Paints in window units through context.transform; only called while visible.
    virtual void paint(widget::PaintContext& context) = 0;
    // Answers whether the event was consumed. Pointer positions arrive in device pixels:
    // divide by `scale`.
    virtual bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                              float scale) = 0;
    // Whether what it shows changed since the last call (the window then paints); clears it.
    virtual bool take_changed() { return false; }
    // What a screen reader reaches while it is visible: nodes whose control ids start with
    // "runtime.", and the actions on them (false when the id is not one of its controls).
    virtual std::vector<a11y::AccessNode> accessibility() const { return {}; }
    virtual bool perform_semantic_action(std::string_view control_id,
                                         const a11y::SemanticAction& action) {
        (void)control_id, (void)action;
        return false;
    }
};

class OverlayLayer {
  public:
    // On top of those added before.
    void add(std::shared_ptr<Overlay> overlay);

    bool handle_event(const input::InputEvent& event, const input::Modifiers& modifiers,
                      float scale);
    // Paints the visible overlays over a frame of the given logical size.
    void paint(surface::Scene& scene, const frame::PaintInputs& inputs, Size logical);
    bool take_changed();
    bool any_visible() const;
    // The visible overlays' nodes, bottom first; an action goes to the visible ones, top first.
    std::vector<a11y::AccessNode> accessibility() const;
    bool perform_semantic_action(std::string_view control_id, const a11y::SemanticAction& action);

  private:
    std::vector<std::shared_ptr<Overlay>> overlays_;
};

}  // namespace pelk_ui::overlay
