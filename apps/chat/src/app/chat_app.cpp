#include "app/chat_app.hpp"

#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"

namespace app {

void ChatApp::apply_layout(const pelk_ui::layout::LayoutTree& tree, pelk_ui::layout::NodeId node, double x,
                           double y) {
    auto box = tree.layout(node);
    if (!box) return;
    bounds_ = pelk_ui::Rect::from_origin_size({x + box->location.x, y + box->location.y}, box->size);
}

void ChatApp::draw(pelk_ui::widget::PaintContext& context) {
    context.scene.fill_rect(context.transform, bounds_, context.theme.window_background);
}

}  // namespace app
