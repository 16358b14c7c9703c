/*
 * Flattens the widget's nested nodes into one vector of objects linked by index, with a map from
 * path to index beside it. build_tree adds the application and the frame first, then Builder walks
 * each node depth first, so a parent precedes its children and they can read its path and states.
 * The role and state translation happens on the way, and the finished tree is moved out.
 */
#include "atspi_tree.hpp"

#include <cstdio>

#include "pelk_ui/a11y_codes.hpp"

namespace pelk_ui::atspi {
namespace {

namespace toolkit = pelk_ui::a11y::role;

// Strict comparisons: rectangles that only share an edge do not intersect, nor does an empty one
// lying on the window's edge.
bool intersects(const Rect& a, const Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

class Builder {
  public:
    Builder(Size window, bool writable)
        : window_(Rect::from_origin_size({0, 0}, window)), writable_(writable) {}

    Tree finish() && { return std::move(tree_); }

    // The parent must be in the tree already, or be -1 for the application. Links are indices
    // because the vector moves its objects as it grows. The index is taken before the push, so the
    // map entry is right once the object lands there.
    int add(Object object, int parent) {
        int index = int(tree_.objects.size());
        object.parent = parent;
        if (parent >= 0) {
            object.index_in_parent = int(tree_.objects[parent].children.size());
            tree_.objects[parent].children.push_back(index);
        }
        // A path taken already (two nodes with one id) falls back to the node's position.
        if (!tree_.by_path.emplace(object.path, index).second) {
            object.path = tree_.objects[parent].path + "_" + std::to_string(object.index_in_parent);
            tree_.by_path.emplace(object.path, index);
        }
        tree_.objects.push_back(std::move(object));
        return index;
    }

    void add_node(const a11y::AccessNode& node, int parent) { add_node(node, parent, writable_); }

    // The writable flag passes down to all descendants, which lets nodes drawn over the widget
    // differ from the widget's own.
    void add_node(const a11y::AccessNode& node, int parent, bool writable) {
        Object object;
        if (node.id) {
            // Sixteen digits and the terminating zero. An id of 0x2a ends the path in
            // "n000000000000002a", so the node keeps its path between builds even when its
            // position changes.
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(*node.id));
            object.path = std::string(kPathPrefix) + "n" + hex;
        } else {
            // The child count before adding is the index the node is about to get. Such a path
            // follows the position, so when an earlier sibling appears, the comparison of two
            // trees sees changed names rather than moved nodes.
            object.path = tree_.objects[parent].path + "_" +
                          std::to_string(tree_.objects[parent].children.size());
        }
        object.role = atspi_role_of(node.role, !node.children.empty());
        object.role_name = std::string(role_name_of(object.role));
        object.name = node.label;
        object.description = node.description;
        object.bounds = node.bounds;
        object.control_id = node.identifier;
        object.synthetic_index = node.synthetic_index;

        std::uint64_t states = bit(state::kEnabled) | bit(state::kSensitive);
        // A node without a rectangle (a message row) shows while the node it belongs to shows.
        bool showing = node.bounds ? intersects(*node.bounds, window_)
                                   : (tree_.objects[parent].states & bit(state::kShowing)) != 0;
        if (showing) states |= bit(state::kShowing) | bit(state::kVisible);
        if (!node.identifier.empty()) states |= bit(state::kFocusable);
        if (node.focused) states |= bit(state::kFocused) | bit(state::kFocusable);
        // Three cases: absent means the node cannot be selected, false gives Selectable alone, and
        // true adds Selected. The toggled value below works alike.
        if (node.selected) {
            states |= bit(state::kSelectable);
            if (*node.selected) states |= bit(state::kSelected);
        }
        if (node.toggled) {
            states |= bit(state::kCheckable);
            if (*node.toggled) states |= bit(state::kChecked);
        }
        if (node.role == toolkit::kTextField || node.role == toolkit::kMultiLineText) {
            object.text_input = true;
            object.text = node.value;
            if (node.text_selection) object.selection = *node.text_selection;
            states |= bit(state::kSelectableText) | bit(state::kFocusable);
            // Exactly one of the two is set, so a change of the document's write access shows up
            // as a flipped editable state.
            states |= bit(writable ? state::kEditable : state::kReadOnly);
            states |=
                bit(node.role == toolkit::kTextField ? state::kSingleLine : state::kMultiLine);
        }
        object.states = states;
        // The object must be in the tree before its children, which look up its path and its
        // showing state there by this index.
        int index = add(std::move(object), parent);
        for (const auto& child : node.children) add_node(child, index, writable);
    }

  private:
    Tree tree_;
    Rect window_;
    bool writable_;
};

}  // namespace

// The map is keyed by std::string, hence the copy. The pointer leads into the objects vector, so
// it lasts only while the tree lives and its vector is unchanged.
const Object* Tree::find(std::string_view path) const {
    auto it = by_path.find(std::string(path));
    return it == by_path.end() ? nullptr : &objects[it->second];
}

// Single-line and multi-line inputs share the entry role; their states tell them apart. Codes
// without a case become a panel when they hold children and unknown otherwise.
std::uint32_t atspi_role_of(std::uint32_t toolkit_role, bool has_children) {
    switch (toolkit_role) {
        case toolkit::kNavigationEntry:
        case toolkit::kListItem:
            return atspi_role::kListItem;
        case toolkit::kList:
            return atspi_role::kList;
        case toolkit::kImage:
            return atspi_role::kImage;
        case toolkit::kVideo:
            return atspi_role::kVideo;
        case toolkit::kButton:
            return atspi_role::kPushButton;
        case toolkit::kToggleButton:
            return atspi_role::kToggleButton;
        case toolkit::kMenu:
            return atspi_role::kPopupMenu;
        case toolkit::kMenuItem:
            return atspi_role::kMenuItem;
        case toolkit::kTextField:
        case toolkit::kMultiLineText:
            return atspi_role::kEntry;
        case toolkit::kHeading:
            return atspi_role::kHeading;
        default:
            return has_children ? atspi_role::kPanel : atspi_role::kUnknown;
    }
}

// The views point at string literals, so they stay valid for the whole process.
std::string_view role_name_of(std::uint32_t role) {
    switch (role) {
        case atspi_role::kFrame:
            return "frame";
        case atspi_role::kImage:
            return "image";
        case atspi_role::kList:
            return "list";
        case atspi_role::kListItem:
            return "list item";
        case atspi_role::kMenuItem:
            return "menu item";
        case atspi_role::kPanel:
            return "panel";
        case atspi_role::kPopupMenu:
            return "popup menu";
        case atspi_role::kPushButton:
            return "push button";
        case atspi_role::kToggleButton:
            return "toggle button";
        case atspi_role::kApplication:
            return "application";
        case atspi_role::kEntry:
            return "entry";
        case atspi_role::kHeading:
            return "heading";
        case atspi_role::kVideo:
            return "video";
        default:
            return "unknown";
    }
}

Tree build_tree(const a11y::AccessNode& root, Size window, bool writable,
                const std::vector<a11y::AccessNode>& over) {
    Builder builder(window, writable);
    // The application has to be added first and the frame second, since index 0 is used as the
    // frame's parent and kFrameIndex is 1. The root node gets no object of its own: its label
    // names both, and its children hang from the frame.
    Object application;
    application.path = std::string(kRootPath);
    application.role = atspi_role::kApplication;
    application.role_name = std::string(role_name_of(application.role));
    application.name = root.label;
    builder.add(std::move(application), -1);

    Object frame;
    frame.path = std::string(kPathPrefix) + "frame";
    frame.role = atspi_role::kFrame;
    frame.role_name = std::string(role_name_of(frame.role));
    frame.name = root.label;
    frame.description = root.description;
    frame.bounds = Rect::from_origin_size({0, 0}, window);
    // The frame always shows, which is what a top-level node without a rectangle inherits.
    frame.states = bit(state::kActive) | bit(state::kEnabled) | bit(state::kSensitive) |
                   bit(state::kShowing) | bit(state::kVisible);
    int frame_index = builder.add(std::move(frame), 0);
    for (const auto& child : root.children) builder.add_node(child, frame_index);
    // Added after the widget's nodes, so that their appearance does not shift the positions, and
    // with them the paths, of nodes without an id.
    for (const auto& node : over) builder.add_node(node, frame_index, /*writable=*/true);
    return std::move(builder).finish();
}

}  // namespace pelk_ui::atspi
