#pragma once
// The values the runtime collected for an action's parameters.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pelk_actions::params {

using ArgValue = std::variant<std::string, std::int64_t, bool>;

struct ActionArgs {
    std::map<std::string, ArgValue, std::less<>> values;

    // The text argument of that name; nothing when absent or not a text.
    std::optional<std::string_view> text(std::string_view name) const;
    ActionArgs& set_text(std::string name, std::string value) {
        values[std::move(name)] = std::move(value);
        return *this;
    }
    bool operator==(const ActionArgs&) const = default;
};

}  // namespace pelk_actions::params
