// The commands behind the composers and the message rows: typing (the draft stays on the
// device), sending, editing in place, inserting an emoji and toggling a reaction.

#include "actions/chat_action_builders.hpp"
#include "actions/mentions.hpp"
#include "actions/unicode_text.hpp"
#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/ids.hpp"

namespace app {

namespace {

// True for empty text and for white space alone, such as a space and a line break. The trimmed
// copy is used for this test and then dropped: callers pass on the text as it was typed.
bool blank(std::string_view text) {
    return actions::trim_white_space(text).empty();
}

}  // namespace

// The key a draft is stored under: the thread's own key while the thread composer has the focus
// and a thread is open, else the channel id. Both conditions are tested because the thread key is
// dereferenced without a check. composer_event and insert_emoji choose their input by the same
// test, so a draft is filed under the conversation it was typed in.
std::string ChatApp::current_draft_key() const {
    if (thread_composer_focused && thread_parent) return *thread_draft_key();
    return current_channel;
}

// Handles one event for the focused composer in a fixed order: the Up shortcut, the text input
// itself, a submit, then changed text. True means the event was used up here.
bool ChatApp::composer_event(const pelk_ui::input::InputEvent& event,
                             const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc) {
    bool in_thread = thread_composer_focused && thread_parent.has_value();
    TextInput& input = in_thread ? thread_composer : composer;

    auto* key = std::get_if<pelk_ui::input::Key>(&event);
    // With Shift held, or with any text in the box, Up falls through to the text input as an
    // ordinary cursor key.
    if (key && key->pressed && key->is_named(pelk_ui::input::NamedKey::ArrowUp) &&
        !modifiers.shift && input.text().empty()) {
        // Up in an empty composer edits the user's last message of the same conversation.
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (message->author != identity.id) continue;
            // In a thread the message must be a reply to that same parent; in the channel, replies
            // are passed over, since they are not rows of the main conversation.
            if (in_thread ? message->parent != thread_parent : message->parent.has_value())
                continue;
            start_edit(message->id);
            reload_from_doc(doc);
            break;
        }
        // Up counts as handled even when the user has no message here to edit.
        return true;
    }

    // The key is taken before the event: the event may not change it, but a send would.
    std::string draft_key = current_draft_key();
    bool handled = route_text_input_event(input, event, modifiers, scale);
    // The submit branch returns before changed text is looked at. What gets sent is the stored
    // draft, so this depends on earlier events having written their changes to drafts.
    if (input.take_submit()) {
        send_from_composer(doc);
        return true;
    }
    if (auto text = input.take_changed_text()) {
        drafts.write(draft_key, *text);
        state_changed = true;
        reload_from_doc(doc);
    }
    return handled;
}

// Sends the stored draft of the focused composer, as a reply when that is the thread's. Without
// write permission or with a blank draft it does nothing, and the draft stays.
void ChatApp::send_from_composer(crdt::Document& doc) {
    if (!can_write()) return;
    bool in_thread = thread_composer_focused && thread_parent.has_value();
    std::string key = in_thread ? *thread_draft_key() : current_channel;
    std::optional<std::string> parent = in_thread ? thread_parent : std::nullopt;

    std::string text = drafts.read(key);
    if (blank(text)) return;

    auto mentions = actions::extract_mentions(text, known_people_for_mentions());
    // dispatch_action reports no result, so the heads before and after are compared: unchanged
    // heads mean that nothing was written.
    auto before = doc.heads();
    dispatch_action(doc, actions::build::send_message(current_channel, doc::new_message_id(),
                                                      identity.id, now_secs(), text, parent,
                                                      std::nullopt, std::move(mentions)));
    // The document refused the message (too long, a reply to a reply, ...): keep the user's
    // text rather than throw it away.
    if (doc.heads() == before) return;

    drafts.clear(key);
    // A reply leaves the main conversation's scroll where it was.
    if (!in_thread) {
        conversation_scroll = 0;
        stick_to_latest = true;
    }
    reload_from_doc(doc);
}

// Opens the edit box on one of the user's own messages. All checks come before the first write, so
// a refused call leaves an edit already under way as it is.
void ChatApp::start_edit(std::string_view message_id) {
    if (!can_write()) return;
    auto message = find_message(message_id);
    if (!message || message->author != identity.id) return;
    edit_input.set_text(message->text);
    edit_input.set_cursor(message->text.size());
    (void)edit_input.take_changed_text();
    editing = message->id;
    thread_composer_focused = false;
    context_menu.reset();
    reaction_picker_open = false;
    reaction_picker_for.reset();
    edit_history_for.reset();
    sync_input_focus();
}

void ChatApp::commit_edit(crdt::Document& doc) {
    if (!can_write()) return;
    // The exchange ends the edit and yields its id in one step, so a second call finds nothing to
    // commit. The permission check comes first: without it the box stays open with its text.
    auto id = std::exchange(editing, std::nullopt);
    if (!id) return;
    std::string text = edit_input.text();
    edit_input.set_text("");
    (void)edit_input.take_changed_text();
    sync_input_focus();
    // An erased text ends the edit and leaves the message as it was.
    if (blank(text)) return;
    dispatch_action(doc, actions::build::edit_message(current_channel, *id, text, now_secs()));
    reload_from_doc(doc);
}

void ChatApp::cancel_edit() {
    editing.reset();
    edit_input.set_text("");
    (void)edit_input.take_changed_text();
    sync_input_focus();
}

bool ChatApp::edit_input_event(const pelk_ui::input::InputEvent& event,
                               const pelk_ui::input::Modifiers& modifiers, crdt::Document& doc) {
    bool handled = route_text_input_event(edit_input, event, modifiers, scale);
    // An edit has no draft: its text changes are dropped.
    (void)edit_input.take_changed_text();
    if (edit_input.take_submit()) {
        commit_edit(doc);
        return true;
    }
    return handled;
}

// An open edit box takes the emoji first. Otherwise it goes into the focused composer, and the
// draft is saved at once, because no input event follows that would do it.
void ChatApp::insert_emoji(crdt::Document& doc, std::string_view emoji) {
    if (!can_write()) return;
    if (editing) {
        edit_input.insert_at_cursor(emoji);
        (void)edit_input.take_changed_text();
        return;
    }
    bool in_thread = thread_composer_focused && thread_parent.has_value();
    TextInput& input = in_thread ? thread_composer : composer;
    input.insert_at_cursor(emoji);
    if (auto text = input.take_changed_text()) drafts.write(current_draft_key(), *text);
    state_changed = true;
    reload_from_doc(doc);
}

// Builds the action without running it. A message that is not found, or has no group for this
// emoji, counts as not reacted and gives an add.
model::ChatAction ChatApp::reaction_toggle_action(std::string_view message_id,
                                                  std::string_view emoji) const {
    bool reacted = false;
    if (const doc::Message* message = message_with_id(message_id)) {
        for (const auto& group : message->reactions) {
            if (group.emoji != emoji) continue;
            // The search stops at the first group with this emoji, whether or not the user is in
            // it.
            reacted =
                std::find(group.users.begin(), group.users.end(), identity.id) != group.users.end();
            break;
        }
    }
    if (reacted)
        return actions::build::remove_reaction(current_channel, message_id, emoji, identity.id);
    return actions::build::add_reaction(current_channel, message_id, emoji, identity.id);
}

}  // namespace app
