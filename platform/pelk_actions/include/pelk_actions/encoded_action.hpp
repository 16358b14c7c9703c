#pragma once
// An action on the wire: a payload kind ("chat.action") and the payload bytes (JSON for the
// chat's kinds).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelk_actions {

struct EncodedAction {
    std::string kind;
    std::vector<std::uint8_t> payload;

    static EncodedAction from_text(std::string kind, std::string_view text) {
        EncodedAction action{std::move(kind), {}};
        action.payload.reserve(text.size() < 128 ? 128 : text.size());
        action.payload.assign(text.begin(), text.end());
        return action;
    }
    std::string_view payload_text() const {
        return {reinterpret_cast<const char*>(payload.data()), payload.size()};
    }
    bool operator==(const EncodedAction&) const = default;
};

}  // namespace pelk_actions
