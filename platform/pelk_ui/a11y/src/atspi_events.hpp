#pragma once
// What a screen reader is told when the tree changes between two builds: children added to or
// removed from a node (a new message in the conversation), a changed name or description,
// text typed into or removed from an input and its caret, flipped states, and where the
// keyboard focus went.

#include <cstdint>
#include <string>
#include <vector>

#include "atspi_tree.hpp"

namespace pelk_ui::atspi {

inline constexpr std::string_view kObjectEvents = "org.a11y.atspi.Event.Object";
inline constexpr std::string_view kFocusEvents = "org.a11y.atspi.Event.Focus";

struct Event {
    enum class Data : std::uint8_t { None, Text, Child };
    std::string path;
    std::string interface;
    std::string member;
    std::string detail;
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    Data data = Data::None;
    std::string value;  // the text, or the child's object path
    bool operator==(const Event&) const = default;
};

std::vector<Event> tree_events(const Tree& before, const Tree& after);

}  // namespace pelk_ui::atspi
