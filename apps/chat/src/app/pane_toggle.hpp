#pragma once
// The open state of a sliding side pane: its eased value, its wide-layout default and the
// user's override. The sidebar and the right pane have one each.

#include <chrono>
#include <optional>

namespace app {

struct PaneToggle {
    std::chrono::steady_clock::time_point last_step{};
    double value = 0;  // 0 closed, 1 open
    bool wide_default = false;
    std::optional<bool> user_override;
    std::optional<bool> recorded_layout;  // the narrowness seen by the last set_narrow

    static PaneToggle make(bool open) {
        PaneToggle toggle;
        toggle.last_step = std::chrono::steady_clock::now();
        toggle.value = open ? 1.0 : 0.0;
        toggle.wide_default = open;
        return toggle;
    }
    static PaneToggle open() { return make(true); }
    static PaneToggle closed() { return make(false); }

    // The override when set, else the wide default outside narrow layouts.
    bool target(bool narrow) const { return user_override.value_or(wide_default && !narrow); }

    // Implemented with the window frame (views/frame.cpp).
    void set_narrow(bool narrow);
    bool step(bool narrow);
    void toggle(bool narrow);

    bool operator==(const PaneToggle&) const = default;
};

}  // namespace app
