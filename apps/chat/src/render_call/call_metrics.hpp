#pragma once
// The expanded call's cached measurements: the control labels' widths, the button height, the
// spacing steps and the title lines. Measured by the frame only when the font set, the scale or
// the localisation catalogue changed; the stage and the control bar lay out from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/call_metrics.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace app {

// The catalogue keys of the control labels, in the layout's order.
inline constexpr const char* kCallControlKeys[] = {
    "chat-call-mute",         "chat-call-unmute",     "chat-call-deafen",
    "chat-call-undeafen",     "chat-call-audio-only", "chat-call-share-screen",
    "chat-call-stop-sharing", "chat-call-collapse",   "chat-call-leave",
};

// Measures every label and the line heights.
CallControlLayout measure_call_controls(pelk_ui::text_render::TextRenderer& text,
                                        const pelk_ui::theme::Theme& theme);

// Brings the cache up to date; answers true when the measured numbers changed (a new key with
// equal numbers only stores the key).
bool refresh_call_metrics(std::optional<CallMetrics>& cached,
                          pelk_ui::text_render::TextRenderer& text,
                          const pelk_ui::theme::Theme& theme);

// The label's cached text and width; a key the cache lacks gets the catalogue's text and
// 26 + 8 per character.
CallControlLabel call_control_label(const CallControlLayout& layout, std::string_view key);

}  // namespace app
