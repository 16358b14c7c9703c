#pragma once
// Addresses of actions: a resource address and an action id, with a text form that survives
// any bytes in either part.

#include <optional>
#include <string>
#include <string_view>

namespace pelk_actions::door {

struct ActionAddress {
    std::string resource;  // "chat.channel:c_1"
    std::string action;    // "open"

    // "<resource>#<action>" with '%', '#' and control bytes percent-escaped in both parts.
    std::string encode() const;
    // The inverse of encode; nothing for text that encode cannot have produced.
    static std::optional<ActionAddress> decode(std::string_view text);
    bool operator==(const ActionAddress&) const = default;
};

}  // namespace pelk_actions::door
