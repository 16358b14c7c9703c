/*
 * Runs a frame of the root widget in steps that share state: layout builds a fresh tree and stores
 * it with its root node and size, paint draws at that stored size, and dispatch hands the same
 * tree to event handling. Layout therefore has to run before the other two.
 */
#include "pelk_ui/frame_cycle.hpp"

#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::frame {

base::Result<void> FrameCycle::layout(Size logical) {
    tree_ = layout::LayoutTree();
    root_node_ = root_.build_layout(tree_);
    TRY(tree_.compute(root_node_, logical));
    // Reached only when compute succeeded, so a failed layout leaves the old size beside the new
    // tree.
    size_ = logical;
    root_.apply_layout(tree_, root_node_, 0, 0);
    return base::ok();
}

void FrameCycle::paint(surface::Scene& scene, const PaintInputs& inputs) {
    Affine transform = Affine::scale(inputs.scale);
    scene.fill_rect(transform, Rect::from_origin_size({0, 0}, size_),
                    inputs.theme.window_background);
    widget::PaintContext context{scene,        inputs.text, inputs.theme, transform,
                                 inputs.scale, size_,       inputs.now};
    root_.paint(context, inputs.permissions, inputs.presence);
}

bool FrameCycle::dispatch(const input::InputEvent& event, const input::Modifiers& modifiers,
                          float scale, widget::Instant now) {
    widget::EventContext context{doc_, tree_, root_node_, scale, now};
    return root_.handle_event(event, modifiers, context);
}

}  // namespace pelk_ui::frame
