#pragma once
// Answers one AT-SPI call against the tree, on the UI thread. Calls that operate a control
// (an action, a focus move, a text edit) come back as an effect for the bridge to run through
// the widget; their reply is whether it ran.

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atspi_tree.hpp"
#include "pelk_ui/a11y.hpp"

namespace pelk_ui::atspi {

// Who we are on the bus and where the window is, as the answers need it.
struct Place {
    std::string bus_name;      // our unique name, for object references
    std::string desktop_name;  // the registry's, for the application's parent
    std::string desktop_path;
    Point origin;  // the window's top left on the screen
    bool writable = true;
    std::int32_t application_id = 0;
};

struct Effect {
    enum class Kind : std::uint8_t { Action, Focus };
    Kind kind = Kind::Action;
    std::string control_id;
    a11y::SemanticAction action;
    std::uint32_t synthetic_index = 0;
    bool operator==(const Effect&) const = default;
};

struct Answer {
    GVariant* reply = nullptr;  // a floating tuple; null with an error
    std::string error_name;
    std::string error_text;
    std::optional<Effect> effect;  // the reply is then the effect's outcome
    std::optional<std::int32_t> new_application_id;
};

struct Call {
    std::string_view path;
    std::string_view interface;
    std::string_view member;
    GVariant* parameters = nullptr;  // borrowed
};

Answer answer_call(const Tree& tree, const Place& place, const Call& call);

}  // namespace pelk_ui::atspi
