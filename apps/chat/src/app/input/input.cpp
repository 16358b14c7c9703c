// The road from the user's hands to the chat: an open context menu sees every event first;
// keys drive the rename field, the edit box, keyboard focus and the composers; pointer moves
// drive tooltips, the call controls' hover and the swipe on channel rows; presses resolve
// through the last frame's hit regions; the wheel scrolls the conversation.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "app/input/semantic_targets.hpp"

namespace app {
namespace {

namespace input = pelk_ui::input;
using pelk_ui::Point;
using pelk_ui::widget::tooltip::Tooltip;

// A press that moves less than this is a click; one that moves this far left deletes the row.
constexpr double kClickSlop = 6;
constexpr double kSwipeDelete = 88;
// One wheel line, in logical pixels.
constexpr double kWheelLine = 44;
// The room a desktop surface leaves around the floating call's frame.
constexpr double kOuterMargin = 8;

template <typename T>
bool holds(const UiTarget& target) {
    return std::holds_alternative<T>(target);
}

// The text inputs' own targets: keys meant for them must reach them, not activate them.
bool is_text_input_target(const UiTarget& target) {
    return holds<target::FocusMain>(target) || holds<target::FocusThread>(target) ||
           holds<target::FocusEdit>(target) || holds<target::FocusRename>(target);
}

bool is_call_control(const UiTarget& target) {
    auto kind = target.index();
    return kind >= UiTarget(target::CallParticipantsToggle{}).index() &&
           kind <= UiTarget(target::CallLeave{}).index();
}

// Controls that write: without write permission they show disabled and their tooltip says why.
bool writes(const UiTarget& target) {
    return holds<target::AddChannel>(target) || holds<target::AddCategory>(target) ||
           holds<target::CategoryToggle>(target) || holds<target::Reaction>(target) ||
           holds<target::AddReaction>(target) || holds<target::StartCall>(target) ||
           holds<target::VoiceChannel>(target);
}

constexpr const char* kViewOnlyReason = "View-only access to this workspace";

// The targets whose accessible label shows as a hover tooltip.
bool has_tooltip(const UiTarget& target) {
    return holds<target::Inbox>(target) || holds<target::CurrentContext>(target) ||
           holds<target::AddReaction>(target) || holds<target::Send>(target) ||
           holds<target::ComposerEmoji>(target) || holds<target::Attach>(target) ||
           holds<target::ToggleLeftFlap>(target) || holds<target::ToggleRightFlap>(target);
}

bool is_space(const input::Key& key) {
    const std::string* text = key.text();
    return key.is_named(input::NamedKey::Space) || (text && *text == " ");
}

bool is_primary(const input::InputEvent& event) {
    const auto* button = std::get_if<input::PointerButton>(&event);
    return button && button->button == input::Button::Primary;
}

std::vector<MenuItemKind> channel_items(const ChatApp& app, const std::string& id) {
    using K = MenuItemKind;
    // An archived row sits in the Archived group, outside the order it would move in.
    auto channel = app.find_channel(id);
    if (channel && channel->archived) return {K::Unarchive, K::Rename, K::Delete};
    return {K::Rename, K::MoveUp, K::MoveDown, K::ArchiveUnarchive, K::Delete};
}

// The menu a secondary press opens, by what it hit. Destructive items come last, away from
// where the menu opens under the pointer.
std::pair<MenuSubject, std::vector<MenuItemKind>> menu_for(const ChatApp& app,
                                                           const UiTarget& target) {
    using K = MenuItemKind;
    const std::vector<K> category_items{K::NewTextChannel, K::NewVoiceChannel, K::Rename,
                                        K::CollapseExpand, K::Delete};
    if (const auto* channel = std::get_if<target::Channel>(&target)) {
        return {subject::Channel{channel->id}, channel_items(app, channel->id)};
    }
    if (const auto* voice = std::get_if<target::VoiceChannel>(&target)) {
        return {subject::Channel{voice->id}, channel_items(app, voice->id)};
    }
    if (const auto* category = std::get_if<target::CategoryToggle>(&target)) {
        return {subject::Category{category->id}, category_items};
    }
    if (const auto* add = std::get_if<target::AddChannel>(&target)) {
        return {subject::Category{add->category}, category_items};
    }
    if (const auto* message = std::get_if<target::MessageMenu>(&target)) {
        // Edit and delete are the author's; everybody may react, reply and pin.
        const doc::Message* listed = app.message_with_id(message->msg);
        if (listed && app.is_self(listed->author)) {
            return {
                subject::Message{message->msg},
                {K::AddReaction, K::ReplyInThread, K::EditMessage, K::PinUnpin, K::DeleteMessage}};
        }
        return {subject::Message{message->msg}, {K::AddReaction, K::ReplyInThread, K::PinUnpin}};
    }
    return {subject::Workspace{app.current_workspace}, {K::NewCategory}};
}

class EventRoad {
  public:
    EventRoad(ChatApp& app, const input::InputEvent& event, const input::Modifiers& modifiers,
              pelk_ui::widget::EventContext& context)
        : app_(app), event_(event), modifiers_(modifiers), context_(context), doc_(context.doc) {}

    bool run() {
        if (auto consumed = context_menu_first()) return *consumed;
        if (const auto* key = std::get_if<input::Key>(&event_)) return on_key(*key);
        if (holds_text()) return on_text();
        if (const auto* move = std::get_if<input::PointerMove>(&event_)) return on_move(*move);
        if (const auto* wheel = std::get_if<input::Wheel>(&event_)) return on_wheel(*wheel);
        if (const auto* button = std::get_if<input::PointerButton>(&event_)) {
            if (button->button == input::Button::Primary)
                return button->pressed ? on_press() : on_release();
            if (button->button == input::Button::Secondary && button->pressed)
                return on_secondary_press();
        }
        return false;
    }

  private:
    bool holds_text() const {
        return std::holds_alternative<input::TextInput>(event_) ||
               std::holds_alternative<input::Composition>(event_);
    }

    bool overlay_open() const {
        return app_.context_menu || app_.reaction_picker_open || app_.edit_history_for ||
               app_.attachment_panel_open || app_.pending_delete;
    }

    bool route(TextInput& input) {
        return route_text_input_event(input, event_, modifiers_, context_.scale);
    }

    void route_to_inputs() {
        route(app_.composer);
        route(app_.thread_composer);
        route(app_.rename_input);
        route(app_.edit_input);
    }

    // The held menu takes the event first; none means the event goes on as if no menu were open.
    std::optional<bool> context_menu_first() {
        if (!app_.context_menu) return std::nullopt;
        OpenContextMenu held = std::move(*app_.context_menu);
        app_.context_menu.reset();
        auto response = held.menu.handle_event(event_, modifiers_, context_.scale);
        std::optional<MenuItemKind> chosen;
        if (response.chosen && *response.chosen < held.kinds.size())
            chosen = held.kinds[*response.chosen];
        MenuSubject subject = held.subject;
        if (held.menu.is_open()) app_.context_menu = std::move(held);
        if (response.chosen) {
            if (chosen) app_.run_context_menu_item(subject, *chosen, doc_);
            return true;
        }
        bool swallowed = response.used || std::holds_alternative<input::Key>(event_) ||
                         holds_text() || std::holds_alternative<input::Wheel>(event_) ||
                         is_primary(event_);
        if (swallowed) return true;
        return std::nullopt;
    }

    // --- Keys ---

    bool on_key(const input::Key& key) {
        if (!key.pressed) return false;
        // A key moves what a tooltip points at (Escape closes its pane, the focus moves on): the
        // tooltip goes until the pointer moves again.
        app_.tooltip.hide();
        bool shift = modifiers_.shift || key.modifiers.shift;
        bool control = modifiers_.control || key.modifiers.control;
        bool escape = key.is_named(input::NamedKey::Escape);
        bool enter = key.is_named(input::NamedKey::Enter);

        if (app_.renaming) {
            if (escape) {
                app_.cancel_rename();
            } else {
                app_.commit_rename(event_, modifiers_, doc_);
            }
            return true;
        }
        if (app_.editing) {
            if (escape) {
                app_.cancel_edit();
            } else {
                app_.edit_input_event(event_, modifiers_, doc_);
            }
            return true;
        }
        if (control && key.is_named(input::NamedKey::End)) {
            app_.conversation_scroll = 0;
            app_.stick_to_latest = true;
            return true;
        }
        if ((enter || is_space(key)) && activate_focused()) return true;
        if (key.is_named(input::NamedKey::Tab)) {
            move_focus(shift);
            return true;
        }
        if (app_.can_write() && !overlay_open() && !escape) {
            app_.composer_event(event_, modifiers_, doc_);
            return true;
        }
        if (escape) return close_one();
        if (overlay_open()) return true;
        // The user may not write: typing goes nowhere, and Enter runs the send command, which
        // refuses.
        if (key.text()) return false;
        if (key.is_named(input::NamedKey::ArrowUp)) return true;
        if (enter) {
            if (shift) {
                app_.insert_emoji(doc_, "\n");
            } else {
                app_.send_from_composer(doc_);
            }
            return true;
        }
        return false;
    }

    // Enter or Space on the focused target. A text input's target is not activated: it becomes
    // the active input and the key goes on to it, so a keyboard user can type a space and send.
    bool activate_focused() {
        if (!app_.keyboard_focus) return false;
        auto targets = app_.semantic_targets();
        if (*app_.keyboard_focus >= targets.size()) {
            app_.keyboard_focus.reset();
            return false;
        }
        UiTarget target = targets[*app_.keyboard_focus].target;
        if (is_text_input_target(target)) {
            make_composer_active(target);
            return false;
        }
        app_.activate_target(std::move(target), doc_);
        return true;
    }

    // The composer or the thread composer becomes the active, focused input. The edit box and
    // the rename field need nothing: while they are open they take every key already.
    void make_composer_active(const UiTarget& target) {
        bool main = holds<target::FocusMain>(target);
        bool thread = holds<target::FocusThread>(target);
        if (!main && !thread) return;
        app_.thread_composer_focused = thread;
        app_.composer.set_focused(main);
        app_.thread_composer.set_focused(thread);
    }

    void move_focus(bool backwards) {
        auto targets = app_.semantic_targets();
        if (targets.empty()) {
            app_.keyboard_focus.reset();
            return;
        }
        std::size_t n = targets.size();
        std::size_t next = 0;
        if (!app_.keyboard_focus || *app_.keyboard_focus >= n) {
            next = backwards ? n - 1 : 0;
        } else {
            std::size_t at = *app_.keyboard_focus;
            next = backwards ? (at + n - 1) % n : (at + 1) % n;
        }
        app_.keyboard_focus = next;
        const UiTarget& target = targets[next].target;
        if (holds<target::FocusMain>(target) || holds<target::FocusThread>(target)) {
            make_composer_active(target);
        } else {
            // Keys then reach no composer until the focus comes back to one.
            app_.composer.set_focused(false);
            app_.thread_composer.set_focused(false);
        }
    }

    // Escape closes the first open thing, topmost first.
    bool close_one() {
        if (app_.pending_delete) {
            app_.pending_delete.reset();
        } else if (app_.attachment_panel_open) {
            app_.attachment_panel_open = false;
        } else if (app_.context_menu) {
            app_.context_menu.reset();
        } else if (app_.reaction_picker_open) {
            app_.reaction_picker_open = false;
            app_.reaction_picker_for.reset();
        } else if (app_.edit_history_for) {
            app_.edit_history_for.reset();
        } else if (app_.call_state.in_call && app_.call_state.expanded) {
            app_.call_state.expanded = false;
            app_.state_changed = true;
        } else if (app_.thread_parent) {
            app_.thread_parent.reset();
            app_.thread_composer_focused = false;
            app_.details_toggle.user_override = false;
        } else if (app_.narrow_details && app_.details_toggle.target(true)) {
            // A pane that slid over a narrow window closes as it would from its backdrop.
            app_.details_toggle.user_override = false;
        } else if (app_.narrow_navigation && app_.navigation_toggle.target(true)) {
            app_.navigation_toggle.user_override = false;
        } else {
            return false;
        }
        return true;
    }

    bool on_text() {
        if (app_.renaming) {
            app_.commit_rename(event_, modifiers_, doc_);
            return true;
        }
        if (app_.editing) {
            app_.edit_input_event(event_, modifiers_, doc_);
            return true;
        }
        if (app_.can_write() && !overlay_open())
            return app_.composer_event(event_, modifiers_, doc_);
        return false;
    }

    // --- Pointer ---

    Point logical(Point physical) const {
        double s = context_.scale > 0 ? context_.scale : 1.0;
        return {physical.x / s, physical.y / s};
    }

    std::optional<Tooltip> tooltip_candidate(Point at) const {
        // An open menu lies over everything and its items say what they do.
        if (app_.context_menu) return std::nullopt;
        const auto& regions = app_.hit_regions;
        // Only the topmost region speaks: a popup's backdrop hides the tooltips under it.
        for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
            if (!rect_contains(region->rect, at)) continue;
            if (!app_.can_write() && writes(region->target))
                return Tooltip{kViewOnlyReason, region->rect};
            if (!has_tooltip(region->target)) return std::nullopt;
            auto described = describe_target(app_, *region);
            if (!described) return std::nullopt;
            return Tooltip{described->label, region->rect};
        }
        // Over the header's bare chrome the header tells the channel and its topic.
        pelk_ui::Rect header = app_.header_rect();
        if (!header.contains(at)) return std::nullopt;
        auto channel = app_.find_channel(app_.current_channel);
        if (!channel) return std::nullopt;
        std::string text = channel->kind == model::ChannelKind::Voice ? "🔊" : "#";
        text += " " + channel->name;
        if (!actions::trim_white_space(channel->topic).empty()) text += " — " + channel->topic;
        return Tooltip{std::move(text), header};
    }

    bool on_move(const input::PointerMove& move) {
        Point at = logical(move.position);
        app_.pointer_position = at;
        bool handled = app_.tooltip.on_pointer(tooltip_candidate(at), context_.now);

        auto& placement = app_.call_state.placement;
        if (placement.is_dragging()) {
            if (placement.update_drag(app_.app_rect, app_.call_anchor_rect(), at)) {
                // Carried out of the window: the desktop host is asked for a surface of its own,
                // framed with room around the overlay's chrome.
                pelk_ui::Rect outer = app_.call_surface_frame().inflate(kOuterMargin, kOuterMargin);
                auto request = app_.floating_call_spec(outer, app_.call_surface_rect());
                if (request) request->outer_frame = outer;
                app_.surface_request = std::move(request);
            }
            app_.state_changed = true;
            handled = true;
        }
        if (placement.is_dragging()) {
            app_.hovered_call_control.reset();
        } else {
            auto under = app_.hit_test(at.x, at.y);
            std::optional<UiTarget> hovered;
            if (under && is_call_control(*under)) hovered = std::move(under);
            if (hovered != app_.hovered_call_control) {
                app_.hovered_call_control = std::move(hovered);
                handled = true;
            }
        }
        if (app_.channel_swipe.active) {
            app_.channel_swipe.current = at;
            handled = true;
        }
        route_to_inputs();
        return handled;
    }

    bool on_wheel(const input::Wheel& wheel) {
        double s = context_.scale > 0 ? context_.scale : 1.0;
        double delta =
            wheel.pixel_delta.y != 0 ? wheel.pixel_delta.y / s : wheel.line_delta.y * kWheelLine;
        // An endless or undefined delta would leave the scroll undefined for good.
        if (!std::isfinite(delta)) return true;
        // The scroll counts upward from the newest message; scrolling up stops following it.
        app_.conversation_scroll += delta;
        if (delta > 0) app_.stick_to_latest = false;
        return true;
    }

    bool on_press() {
        app_.keyboard_focus.reset();
        Point at = app_.pointer_position;
        auto target = app_.hit_test(at.x, at.y);
        if (!target) return false;
        if (const auto* channel = std::get_if<target::Channel>(&*target)) {
            begin_swipe(channel->id, at);
            return true;
        }
        if (holds<target::CallDragHandle>(*target)) {
            auto& placement = app_.call_state.placement;
            placement.set_size(app_.call_surface_rect().size());
            placement.begin_drag(app_.app_rect, app_.call_anchor_rect(), at);
            return true;
        }
        bool focus_input = is_text_input_target(*target);
        app_.activate_target(std::move(*target), doc_);
        if (focus_input) route(active_input());
        return true;
    }

    // Every row presses into a gesture that opens it on release; only rows of the current
    // workspace's list can be swiped away.
    void begin_swipe(const std::string& channel, Point at) {
        ChannelSwipe swipe;
        swipe.active = true;
        swipe.start = at;
        swipe.current = at;
        swipe.channel = channel;
        auto list = app_.current_workspace_channels();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].id == channel) {
                swipe.swipeable = true;
                swipe.index = i;
                break;
            }
        }
        app_.channel_swipe = std::move(swipe);
    }

    TextInput& active_input() {
        if (app_.renaming) return app_.rename_input;
        if (app_.editing) return app_.edit_input;
        if (app_.thread_parent && app_.thread_composer_focused) return app_.thread_composer;
        return app_.composer;
    }

    bool on_release() {
        app_.call_state.placement.end_drag(app_.call_anchor_rect());
        route_to_inputs();
        ChannelSwipe swipe = std::exchange(app_.channel_swipe, ChannelSwipe{});
        if (!swipe.active) return false;
        double distance = std::max(swipe.start.x - swipe.current.x, 0.0);
        if (distance >= kSwipeDelete) {
            if (swipe.swipeable && still_in_workspace_list(swipe.channel) && app_.can_write()) {
                app_.channel_command(swipe.channel, MenuItemKind::Delete, doc_);
            }
        } else if (distance < kClickSlop) {
            // A channel removed since the press is not opened.
            if (app_.find_channel(swipe.channel))
                app_.activate_target(target::Channel{swipe.channel}, doc_);
        }
        return true;
    }

    bool still_in_workspace_list(const std::string& channel) const {
        auto list = app_.current_workspace_channels();
        return std::any_of(list.begin(), list.end(),
                           [&](const doc::Channel& c) { return c.id == channel; });
    }

    bool on_secondary_press() {
        Point at = app_.pointer_position;
        auto target = app_.hit_test(at.x, at.y);
        if (!target) return false;
        app_.tooltip.hide();
        auto [subject, kinds] = menu_for(app_, *target);
        app_.context_menu = open_context_menu(std::move(subject), std::move(kinds), app_.bounds(),
                                              at, app_.can_write());
        return true;
    }

    ChatApp& app_;
    const input::InputEvent& event_;
    const input::Modifiers& modifiers_;
    pelk_ui::widget::EventContext& context_;
    crdt::Document& doc_;
};

}  // namespace

bool ChatApp::handle_event(const pelk_ui::input::InputEvent& event,
                           const pelk_ui::input::Modifiers& modifiers,
                           pelk_ui::widget::EventContext& context) {
    return EventRoad(*this, event, modifiers, context).run();
}

}  // namespace app
