#pragma once
// The runtime's own layer over the window: prompts and fields that the runtime (not the root
// widget) draws above the widget's frame, with the first say on every input event.
//
// Each overlay sees every event before the widget, top first, also while hidden (so that a
// shortcut can open it); an overlay that consumes an event ends its road. Visible overlays
// paint after the widget, bottom first.

#include <memory>
#include <vector>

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

  private:
    std::vector<std::shared_ptr<Overlay>> overlays_;
};

}  // namespace pelk_ui::overlay
