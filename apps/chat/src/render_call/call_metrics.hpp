#pragma once
// The expanded call's cached measurements: the control labels' widths, the button height, the
// spacing steps and the title lines. Measured by the frame only when the font set, the scale or
// the localisation catalogue changed; the stage and the control bar lay out from them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace app {

// What the call controls were measured under: the text renderer's generation, the bits of the
// theme scale and the catalogue's revision.
struct CallMetricsKey {
    std::uint64_t text_generation = 0;
    std::uint32_t scale_bits = 0;
    std::uint64_t catalog_revision = 0;
    bool operator==(const CallMetricsKey&) const = default;
};

// One call control label: its catalogue key, localised text and button width.
struct CallControlLabel {
    std::string key;
    std::string text;
    double width = 0;  // the text at 13 px plus twice step 3
    bool operator==(const CallControlLabel&) const = default;
};

// The numbers the expanded call lays out its control bar and stage titles from. The defaults
// are the dark theme's at scale 1, for a layout asked before any frame measured.
struct CallControlLayout {
    // mute, unmute, deafen, undeafen, audio only, share screen, stop sharing, collapse, leave
    std::vector<CallControlLabel> labels;
    double button_height = 32;  // max(2 × step 2 + "Ag" at 13 px, 32)
    double step1 = 4;
    double step2 = 8;
    double step3 = 12;
    double wide_spacing = 24;
    double title_height = 25;  // "Ag" at 20 px, semibold
    double small_height = 15;  // "Ag" at 12 px
    bool operator==(const CallControlLayout&) const = default;
};

// The expanded call's cached control-bar measurements; unmeasured until an expanded frame.
struct CallMetrics {
    CallMetricsKey key;
    CallControlLayout layout;
    bool operator==(const CallMetrics&) const = default;
};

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
