#pragma once
// The frame cycle that the window, the headless shot and the test host share: sync with the
// document, build and apply the layout, paint, and route input to the root widget.

#include <optional>
#include <vector>

#include "base/result.hpp"
#include "pelk_ui/layout.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::frame {

struct PaintInputs {
    const theme::Theme& theme;
    text_render::TextRenderer& text;
    const permissions::PermissionContext& permissions;
    const presence::PresenceCtx& presence;
    float scale = 1;
    widget::Instant now;
};

class FrameCycle {
  public:
    FrameCycle(widget::Widget& root, crdt::Document& doc) : root_(root), doc_(doc) {}

    void sync() { root_.sync(doc_); }
    // The same, the frame's permissions handed to the root first.
    void sync(const permissions::PermissionContext& permissions) {
        root_.take_permissions(permissions);
        root_.sync(doc_);
    }
    // A fresh tree for the logical window size; the layout error's text on failure.
    base::Result<void> layout(Size logical);
    // Fills the scene with the window background, then runs the root's paint hook.
    void paint(surface::Scene& scene, const PaintInputs& inputs);
    // Hands one event to the root with the layout of the last frame.
    bool dispatch(const input::InputEvent& event, const input::Modifiers& modifiers, float scale,
                  widget::Instant now);

    layout::LayoutTree& tree() { return tree_; }
    Size logical_size() const { return size_; }

  private:
    widget::Widget& root_;
    crdt::Document& doc_;
    layout::LayoutTree tree_;
    layout::NodeId root_node_{};
    Size size_;
};

}  // namespace pelk_ui::frame
