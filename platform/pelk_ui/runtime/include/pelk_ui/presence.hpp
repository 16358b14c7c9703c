#pragma once
// Presence data the runtime hands to every paint: who the local user is and the display names
// of the users it knows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelk_ui::presence {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The default colour of a user: one of eight, chosen by the FNV-1a hash of the id.
Rgb user_color(std::string_view user_id);

struct PresenceCtx {
    std::optional<std::string> self_id;
    std::optional<std::string> self_display_name;
    std::map<std::string, std::string> known_users;  // user id -> display name
    std::map<std::string, Rgb> colors;               // colours the runtime assigned

    // The local user's display name when one is known and not blank.
    std::optional<std::string> self_name() const;
    // The assigned colour of a user, else user_color.
    Rgb color_for(std::string_view user_id) const;
    bool operator==(const PresenceCtx&) const = default;
};

}  // namespace pelk_ui::presence
