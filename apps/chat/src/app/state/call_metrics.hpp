#pragma once
// The expanded call's cached measurements as the frame keeps them: the control labels' widths,
// the button height, the spacing steps and the title lines (render_call/call_metrics.hpp
// measures them).

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace app
