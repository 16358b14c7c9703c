/*
 * Gives a user a repeatable colour and a display name that is not blank; color_for prefers a
 * colour set in the context over the one computed from the id.
 */
#include "pelk_ui/presence.hpp"

#include <array>

#include "pelk_ui/a11y.hpp"

namespace pelk_ui::presence {

Rgb user_color(std::string_view user_id) {
    // Eight hues of even lightness that read on the dark theme.
    static constexpr std::array<Rgb, 8> kPalette = {{
        {0x5b, 0x8d, 0xef},
        {0x3f, 0xb9, 0x8c},
        {0xe0, 0x7b, 0x53},
        {0xc7, 0x6b, 0xd6},
        {0xd9, 0xa4, 0x3a},
        {0x4f, 0xb3, 0xc9},
        {0xe0, 0x5f, 0x87},
        {0x8d, 0x9a, 0x4a},
    }};
    // The mask keeps the low three bits, so the index stays within 0 to 7: a hash ending in 0xd
    // picks entry 5. It has to change together with the palette's size.
    return kPalette[a11y::fnv1a(a11y::kFnvOffset, user_id) & 7];
}

std::optional<std::string> PresenceCtx::self_name() const {
    if (!self_display_name) return std::nullopt;
    if (self_display_name->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return self_display_name;
}

Rgb PresenceCtx::color_for(std::string_view user_id) const {
    if (auto it = colors.find(std::string(user_id)); it != colors.end()) return it->second;
    return user_color(user_id);
}

}  // namespace pelk_ui::presence
