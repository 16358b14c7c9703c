#pragma once
// The chat's root widget. For now it paints the window background; the views land on it.

#include "pelk_ui/widget.hpp"

namespace app {

class ChatApp : public pelk_ui::widget::Widget {
public:
    std::string_view type_name() const override { return "chat::app::ChatApp"; }
    std::string_view widget_name() const override { return "ChatApp"; }
    void apply_layout(const pelk_ui::layout::LayoutTree& tree, pelk_ui::layout::NodeId node, double x,
                      double y) override;
    void draw(pelk_ui::widget::PaintContext& context) override;
    pelk_ui::Rect bounds() const override { return bounds_; }
    std::vector<std::string> operation_namespaces() const override { return {"chat.operation"}; }

private:
    pelk_ui::Rect bounds_;
};

}  // namespace app
