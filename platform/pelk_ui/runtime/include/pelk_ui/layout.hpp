#pragma once
// A small layout tree: nodes fill their parent unless they are absolutely placed with insets
// and sizes in pixels or percent of the parent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "pelk_ui/geometry.hpp"

namespace pelk_ui::layout {

struct NodeId {
    std::uint32_t index = 0;
    bool operator==(const NodeId&) const = default;
};

// Auto: the parent's extent for sizes, 0 for insets.
struct Length {
    enum class Unit : std::uint8_t { Auto, Pixels, Percent };
    Unit unit = Unit::Auto;
    double value = 0;

    static Length px(double v) { return {Unit::Pixels, v}; }
    static Length percent(double v) { return {Unit::Percent, v}; }
    bool operator==(const Length&) const = default;
};

struct Style {
    bool absolute = false;  // placed at (left, top) of the parent; else at the parent's origin
    Length left, top;
    Length width, height;
    bool operator==(const Style&) const = default;
};

// A computed box: location relative to the parent, size in logical pixels.
struct Box {
    Point location;
    Size size;
    bool operator==(const Box&) const = default;
};

class LayoutTree {
  public:
    NodeId new_leaf(Style style);
    NodeId new_node(Style style, const std::vector<NodeId>& children);
    // Fails for unknown nodes, a node that already has a parent, or a cycle.
    base::Result<void> add_child(NodeId parent, NodeId child);
    // Ties a node to an owner (the widget that made it); the tree never dereferences it.
    void bind(NodeId node, const void* owner);
    const void* owner(NodeId node) const;

    // Lays out the subtree of root within the available size. Fails on an unknown root or a
    // length that is not a finite number.
    base::Result<void> compute(NodeId root, Size available);
    // The box of the last compute; nothing for nodes it did not reach.
    std::optional<Box> layout(NodeId node) const;

    std::size_t size() const { return nodes_.size(); }
    const Style* style(NodeId node) const;

  private:
    struct Node {
        Style style;
        std::vector<NodeId> children;
        std::optional<NodeId> parent;
        const void* owner = nullptr;
        std::optional<Box> box;
    };
    bool valid(NodeId node) const { return node.index < nodes_.size(); }
    base::Result<void> place(NodeId node, Size parent, int depth);
    std::vector<Node> nodes_;
};

}  // namespace pelk_ui::layout
