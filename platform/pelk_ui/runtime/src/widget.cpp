/*
 * Gives widgets their defaults: a single layout leaf bound to the widget, and semantic bindings
 * gathered from its accessibility tree, or none without a tree.
 */
#include "pelk_ui/widget.hpp"

namespace pelk_ui::widget {
namespace {

// A node is listed only if it has both actions and an id, but its children are visited either way.
void collect(const a11y::AccessNode& node, std::vector<SemanticBinding>& out) {
    if (!node.actions.empty() && node.id) {
        out.push_back({*node.id, node.identifier, node.actions});
    }
    for (const auto& child : node.children) collect(child, out);
}

}  // namespace

std::vector<SemanticBinding> semantic_action_bindings(const a11y::AccessNode& root) {
    std::vector<SemanticBinding> out;
    collect(root, out);
    return out;
}

Widget::~Widget() = default;

layout::NodeId Widget::build_layout(layout::LayoutTree& tree) {
    layout::NodeId node = tree.new_leaf({});
    tree.bind(node, this);
    return node;
}

std::vector<SemanticBinding> Widget::semantic_action_bindings() const {
    auto tree = accessibility();
    if (!tree) return {};
    return widget::semantic_action_bindings(*tree);
}

}  // namespace pelk_ui::widget
