#pragma once
// The app object's ViewState record (ChatApp.view): the fields, who sets them and when.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/state/pane_toggle.hpp"
#include "app/state/ui_target.hpp"
#include "pelk_ui/geometry.hpp"

namespace views {
struct ConversationCache;
}

namespace app {

// The press-and-swipe gesture on a channel row. It acts on the channel it started on, whatever
// row sits at its old position when it ends.
struct ChannelSwipe {
    bool active = false;
    pelk_ui::Point start;
    pelk_ui::Point current;
    std::string channel;  // the pressed row's channel
    bool swipeable =
        false;  // the row is in the current workspace's list (the only ones that swipe)
    // Into current_workspace_channels(); past its end for a row that does not swipe.
    std::size_t index = static_cast<std::size_t>(-1);
    bool operator==(const ChannelSwipe&) const = default;
};

// How the window is looked at; never stored. Changed by input and commands between frames
// (scrolling, the pane toggles, keyboard focus, the swipe); the conversation's painter clamps
// the scroll it is given and keeps its row cache here.
struct ViewState {
    bool inbox_mode = false;
    bool stick_to_latest = true;
    double conversation_scroll = 0;
    double conversation_content_height = 0;
    bool reveal_pending = false;
    std::optional<std::string> revealed_message;
    std::optional<std::string> focused_person;
    // Row heights and offsets of the conversation, kept between frames
    // (views/conversation_row_cache.cpp).
    std::shared_ptr<views::ConversationCache> conversation_cache;
    // The sidebar's Archived group is open.
    bool archived_expanded = false;
    PaneToggle navigation_toggle = PaneToggle::open();
    PaneToggle details_toggle = PaneToggle::closed();
    // Into the last frame's semantic targets.
    std::optional<std::size_t> keyboard_focus;
    pelk_ui::Point pointer_position;
    ChannelSwipe channel_swipe;
    std::optional<UiTarget> hovered_call_control;
};

}  // namespace app
