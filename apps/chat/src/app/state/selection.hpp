#pragma once
// The app object's Selection record (ChatApp.selection): the fields, who sets them and when.

#include <optional>
#include <string>

namespace app {

// What the user has open. Set by navigation (pressed targets, operations, a continuation's
// import, the screenshot scenes); repaired by sync when the document no longer holds what it
// names. Read by every painter, lookup and command.
struct Selection {
    std::string current_workspace = "ws_acme";
    std::string context_workspace = "ws_acme";
    std::string current_channel = "c_crit";
    std::optional<std::string> thread_parent = std::string("m_concept");
    bool operator==(const Selection&) const = default;
};

}  // namespace app
