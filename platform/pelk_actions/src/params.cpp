/*
 * Looks up an argument as text, giving nothing for an absent name and for a value of another type.
 */
#include "pelk_actions/params.hpp"

namespace pelk_actions::params {

std::optional<std::string_view> ActionArgs::text(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&it->second)) return std::string_view(*text);
    return std::nullopt;
}

}  // namespace pelk_actions::params
