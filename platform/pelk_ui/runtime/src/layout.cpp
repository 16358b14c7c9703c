/*
 * Keeps styled nodes in one list, with NodeId as the index, and resolves them into boxes. Nodes
 * are created and linked first; compute then clears the old boxes and walks down from the root
 * through place, and layout reads the results. A box's location is relative to its parent, and
 * siblings are not stacked: a node that is not absolute keeps the location a Box starts with.
 */
#include "pelk_ui/layout.hpp"

#include <cmath>

namespace pelk_ui::layout {
namespace {

constexpr int kMaxDepth = 256;

bool finite(const Length& length) {
    return std::isfinite(length.value);
}

// Auto fills the parent: in a parent 400 wide, Auto gives 400 and 25 percent gives 100.
double resolve_size(const Length& length, double parent) {
    switch (length.unit) {
        case Length::Unit::Auto:
            return parent;
        case Length::Unit::Pixels:
            return length.value;
        case Length::Unit::Percent:
            return parent * length.value / 100.0;
    }
    return parent;
}

double resolve_inset(const Length& length, double parent) {
    switch (length.unit) {
        case Length::Unit::Auto:
            return 0;
        case Length::Unit::Pixels:
            return length.value;
        case Length::Unit::Percent:
            return parent * length.value / 100.0;
    }
    return 0;
}

}  // namespace

NodeId LayoutTree::new_leaf(Style style) {
    nodes_.push_back(Node{style, {}, std::nullopt, nullptr, std::nullopt});
    return NodeId{static_cast<std::uint32_t>(nodes_.size() - 1)};
}

NodeId LayoutTree::new_node(Style style, const std::vector<NodeId>& children) {
    NodeId id = new_leaf(style);
    // A child that add_child refuses, such as one that already has a parent, is left out without
    // an error, and the new node is returned all the same.
    for (NodeId child : children) (void)add_child(id, child);
    return id;
}

base::Result<void> LayoutTree::add_child(NodeId parent, NodeId child) {
    if (!valid(parent) || !valid(child)) return base::error("layout: unknown node");
    if (nodes_[child.index].parent) return base::error("layout: node already has a parent");
    // Walks from the new parent up to its topmost ancestor. Meeting the child on the way would
    // mean the link closes a loop. Starting at the parent itself also catches a node added to
    // itself.
    for (std::optional<NodeId> up = parent; up; up = nodes_[up->index].parent) {
        if (up->index == child.index) return base::error("layout: a node cannot contain itself");
    }
    nodes_[parent.index].children.push_back(child);
    nodes_[child.index].parent = parent;
    return base::ok();
}

void LayoutTree::bind(NodeId node, const void* owner) {
    if (valid(node)) nodes_[node.index].owner = owner;
}

const void* LayoutTree::owner(NodeId node) const {
    return valid(node) ? nodes_[node.index].owner : nullptr;
}

const Style* LayoutTree::style(NodeId node) const {
    return valid(node) ? &nodes_[node.index].style : nullptr;
}

base::Result<void> LayoutTree::place(NodeId id, Size parent, int depth) {
    // Bounds the recursion, so a very deep tree ends in an error rather than an exhausted stack.
    if (depth > kMaxDepth) return base::error("layout: the tree is deeper than 256 levels");
    Node& node = nodes_[id.index];
    const Style& s = node.style;
    // Checked before the sizes are clamped, since std::max(0.0, NaN) returns 0.0 and would hide
    // the bad value.
    if (!finite(s.left) || !finite(s.top) || !finite(s.width) || !finite(s.height)) {
        return base::error("layout: node " + std::to_string(id.index) +
                           " has a length that is not a number");
    }
    Box box;
    box.size = {std::max(0.0, resolve_size(s.width, parent.width)),
                std::max(0.0, resolve_size(s.height, parent.height))};
    if (s.absolute)
        box.location = {resolve_inset(s.left, parent.width), resolve_inset(s.top, parent.height)};
    node.box = box;
    for (NodeId child : std::vector<NodeId>(node.children)) TRY(place(child, box.size, depth + 1));
    return base::ok();
}

base::Result<void> LayoutTree::compute(NodeId root, Size available) {
    if (!valid(root)) return base::error("layout: unknown root node");
    if (!std::isfinite(available.width) || !std::isfinite(available.height)) {
        return base::error("layout: the available size is not a number");
    }
    // place visits only nodes below this root. Clearing all of them first makes layout return
    // nothing for the rest, not a box from an earlier run.
    for (Node& node : nodes_) node.box.reset();
    return place(root, available, 0);
}

std::optional<Box> LayoutTree::layout(NodeId node) const {
    if (!valid(node)) return std::nullopt;
    return nodes_[node.index].box;
}

}  // namespace pelk_ui::layout
