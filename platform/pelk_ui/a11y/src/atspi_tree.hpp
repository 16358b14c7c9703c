#pragma once
// The accessibility tree as AT-SPI sees it: the application object, one frame for the window,
// then one object per node of the widget's tree, each with a stable object path, its AT-SPI
// role and states. Built on the UI thread from the widget's tree; plain data afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelk_ui/a11y.hpp"

namespace pelk_ui::atspi {

inline constexpr std::string_view kPathPrefix = "/org/a11y/atspi/accessible/";
inline constexpr std::string_view kRootPath = "/org/a11y/atspi/accessible/root";

// AT-SPI role numbers (AtspiRole) the tree uses.
namespace atspi_role {
inline constexpr std::uint32_t kFrame = 23;
inline constexpr std::uint32_t kImage = 27;
inline constexpr std::uint32_t kList = 31;
inline constexpr std::uint32_t kListItem = 32;
inline constexpr std::uint32_t kMenuItem = 35;
inline constexpr std::uint32_t kPanel = 39;
inline constexpr std::uint32_t kPopupMenu = 41;
inline constexpr std::uint32_t kPushButton = 43;
inline constexpr std::uint32_t kToggleButton = 62;
inline constexpr std::uint32_t kUnknown = 67;
inline constexpr std::uint32_t kApplication = 75;
inline constexpr std::uint32_t kEntry = 79;
inline constexpr std::uint32_t kHeading = 83;
inline constexpr std::uint32_t kVideo = 107;
}  // namespace atspi_role

// AT-SPI state numbers (AtspiStateType) the tree uses; a state set is a 64-bit mask of them.
namespace state {
inline constexpr std::uint32_t kActive = 1;
inline constexpr std::uint32_t kCheckable = 41;
inline constexpr std::uint32_t kChecked = 4;
inline constexpr std::uint32_t kEditable = 7;
inline constexpr std::uint32_t kEnabled = 8;
inline constexpr std::uint32_t kFocusable = 11;
inline constexpr std::uint32_t kFocused = 12;
inline constexpr std::uint32_t kMultiLine = 17;
inline constexpr std::uint32_t kReadOnly = 43;
inline constexpr std::uint32_t kSelectable = 22;
inline constexpr std::uint32_t kSelectableText = 38;
inline constexpr std::uint32_t kSelected = 23;
inline constexpr std::uint32_t kSensitive = 24;
inline constexpr std::uint32_t kShowing = 25;
inline constexpr std::uint32_t kSingleLine = 26;
inline constexpr std::uint32_t kVisible = 30;
}  // namespace state

inline constexpr std::uint64_t bit(std::uint32_t state) {
    return std::uint64_t{1} << state;
}

struct Object {
    std::string path;
    int parent = -1;  // index into Tree::objects; -1 for the application
    std::vector<int> children;
    int index_in_parent = 0;
    std::uint32_t role = atspi_role::kUnknown;
    std::string role_name;
    std::string name;
    std::string description;
    std::uint64_t states = 0;
    std::optional<Rect> bounds;  // window units, relative to the window
    std::string control_id;      // empty: no action
    std::optional<std::uint32_t> synthetic_index;
    bool text_input = false;
    std::string text;
    a11y::TextSelection selection;  // byte offsets into text
    bool operator==(const Object&) const = default;
};

struct Tree {
    std::vector<Object> objects;  // [0] the application, [1] the window's frame
    std::unordered_map<std::string, int> by_path;

    const Object* find(std::string_view path) const;
};

// Index of the window's frame in Tree::objects.
inline constexpr int kFrameIndex = 1;

// Flattens the widget's tree under an application object and a frame of the window's size,
// then the nodes drawn over it. The widget's text inputs are editable only when the document
// may be written; those drawn over it always are.
Tree build_tree(const a11y::AccessNode& root, Size window, bool writable,
                const std::vector<a11y::AccessNode>& over = {});

// The AT-SPI role for a toolkit role code.
std::uint32_t atspi_role_of(std::uint32_t toolkit_role, bool has_children);
std::string_view role_name_of(std::uint32_t atspi_role);

}  // namespace pelk_ui::atspi
