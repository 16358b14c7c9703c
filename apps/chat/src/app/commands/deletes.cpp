// Deletes asked before they run: a menu item or a swipe only asks the question in the window,
// and the delete happens when the user answers Delete. A slip of the pointer costs nothing.

#include <variant>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"

namespace app {
namespace {

bool renames(const std::optional<MenuSubject>& renaming, const MenuSubject& subject) {
    return renaming && *renaming == subject;
}

}  // namespace

void ChatApp::ask_delete(MenuSubject subject) {
    std::string question;
    if (const auto* channel = std::get_if<subject::Channel>(&subject)) {
        auto found = find_channel(channel->id);
        if (!found) return;
        std::string prefix = found->kind == model::ChannelKind::Voice ? "🔊" : "#";
        question = "Delete " + prefix + found->name + " and its messages?";
    } else if (const auto* category = std::get_if<subject::Category>(&subject)) {
        auto found = find_category(category->id);
        if (!found) return;
        question = "Delete the category " + found->name + "? Its channels stay.";
    } else if (const auto* message = std::get_if<subject::Message>(&subject)) {
        // Only the author deletes a message.
        auto found = find_message(message->id);
        if (!found || !is_self(found->author)) return;
        question = "Delete this message?";
    } else {
        return;
    }
    context_menu.reset();
    reaction_picker_open = false;
    reaction_picker_for.reset();
    edit_history_for.reset();
    tooltip.hide();
    pending_delete = PendingDelete{std::move(subject), std::move(question)};
}

void ChatApp::confirm_delete(crdt::Document& doc) {
    auto asked = std::exchange(pending_delete, std::nullopt);
    if (!asked || !can_write()) return;
    const MenuSubject& subject = asked->subject;
    if (const auto* channel = std::get_if<subject::Channel>(&subject)) {
        dispatch_action(doc, actions::build::delete_channel(channel->id));
        if (current_channel == channel->id) current_channel.clear();
    } else if (const auto* category = std::get_if<subject::Category>(&subject)) {
        dispatch_action(doc, actions::build::delete_category(category->id));
    } else if (const auto* message = std::get_if<subject::Message>(&subject)) {
        dispatch_action(doc, actions::build::delete_message(current_channel, message->id));
        // An edit box for a message that is gone would take keys with nothing on screen.
        if (editing == message->id) cancel_edit();
        if (thread_parent == message->id) {
            thread_parent.reset();
            thread_composer_focused = false;
            details_toggle.user_override = false;
        }
    }
    // A field for a row that is gone would take keys with nothing on screen.
    if (renames(renaming, subject)) cancel_rename();
    reload_from_doc(doc);
}

}  // namespace app
