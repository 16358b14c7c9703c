#pragma once
// Who acts, on what, under which label: travels with every dispatched action.

#include <optional>
#include <string>

namespace pelk_actions {

struct ResourceRef {
    std::string address;  // "chat.message:m_1"
    std::string kind;     // "chat.message"
    std::string label;
    bool operator==(const ResourceRef&) const = default;
};

struct ActionContext {
    std::string application_id;
    std::string application_name;
    std::string label;
    std::optional<ResourceRef> resource;
    // Where the request came from ("app", "agent", "automation"); empty when not known.
    std::string origin;

    // This context with every empty field filled from `defaults`; a field set here wins.
    ActionContext enriched_by(const ActionContext& defaults) const;
    bool operator==(const ActionContext&) const = default;
};

}  // namespace pelk_actions
