#pragma once
// Hover tooltips: a candidate under the pointer is shown after a delay; moving from one shown
// tooltip to another switches at once. Time comes from the caller or an injected clock, so tests
// control it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace pelk_ui::widget::tooltip {

using Clock = std::chrono::steady_clock;

struct Tooltip {
    std::string text;
    Rect anchor;
    bool operator==(const Tooltip&) const = default;
};

class TooltipHost {
  public:
    static constexpr std::chrono::milliseconds kDefaultDelay{550};

    TooltipHost() = default;
    explicit TooltipHost(std::function<Clock::time_point()> clock,
                         std::chrono::milliseconds delay = kDefaultDelay);

    // The pointer now hovers the candidate (none: nothing with a tooltip). Answers whether what
    // is shown or pending changed.
    bool on_pointer(std::optional<Tooltip> candidate, Clock::time_point now);
    bool on_pointer(std::optional<Tooltip> candidate) {
        return on_pointer(std::move(candidate), now());
    }
    // Shows a pending tooltip once its delay has passed; answers whether it appeared.
    bool tick(Clock::time_point now);
    bool tick() { return tick(now()); }

    bool is_shown() const { return current_.has_value() && shown_; }
    // A tooltip is waiting for its delay (the owner keeps asking for frames meanwhile).
    bool is_pending() const { return current_.has_value() && !shown_; }
    // When the pending tooltip is due to show; nothing while none is pending.
    std::optional<Clock::time_point> due() const {
        if (!is_pending()) return std::nullopt;
        return since_ + delay_;
    }
    const std::optional<Tooltip>& current() const { return current_; }
    std::optional<std::string> text() const;
    void hide();

    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }

  private:
    std::function<Clock::time_point()> clock_;
    std::chrono::milliseconds delay_ = kDefaultDelay;
    std::optional<Tooltip> current_;
    bool shown_ = false;
    Clock::time_point since_{};
};

// A small popover with the text, below the anchor (above it when there is no room), centred on
// it and kept inside bounds.
void draw_hover_tooltip(surface::Scene& scene, text_render::TextRenderer& renderer,
                        const theme::Theme& theme, const Affine& transform, std::string_view text,
                        const Rect& anchor, const Rect& bounds);

}  // namespace pelk_ui::widget::tooltip
