#pragma once
// The app object's Overlays record (ChatApp.overlays): the fields, who sets them and when.

#include <optional>
#include <string>

#include "app/state/menu.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget/tooltip.hpp"

namespace app {

// The popups over the window. Opened by pressed targets and commands; closed by Dismiss, Escape
// or the action they ask for. The tooltip follows the pointer (app/input/input.cpp).
struct Overlays {
    pelk_ui::Point picker_anchor;
    pelk_ui::Point history_anchor;
    bool reaction_picker_open = false;
    bool attachment_panel_open = false;
    std::optional<std::string> reaction_picker_for;
    std::optional<std::string> edit_history_for;
    std::optional<OpenContextMenu> context_menu;
    // Set by a delete from a menu or a swipe, cleared by the question's answer
    // (app/commands/deletes.cpp).
    std::optional<PendingDelete> pending_delete;
    pelk_ui::widget::tooltip::TooltipHost tooltip;
};

}  // namespace app
