// Running "chat.operation": navigation moves the selection and the view state, and an
// attachment import is handed to the importer. Nothing here writes the document.

#include <variant>

#include "app/chat_app.hpp"
#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "model/chat_operation.hpp"

namespace app {
namespace {

using model::ChatOperation;
using pelk_actions::resource::OperationKind;
using pelk_ui::widget::OperationOutcome;

// Absent for another payload kind; the reader's error for JSON that is not an operation.
std::optional<base::Result<ChatOperation>> decode_chat_operation(
    const pelk_actions::EncodedAction& encoded) {
    // The kind is compared before the payload is parsed, so another feature's payload is passed
    // over and never reported as broken JSON.
    if (encoded.kind != model::CHAT_OPERATION_KIND) return std::nullopt;
    return model::decode_chat_operation(encoded.payload_text());
}

// The text channel of the category with the smallest order; the earlier one on a tie.
// Archived channels take part.
std::optional<doc::Channel> first_channel_by_order(const std::vector<doc::Channel>& channels,
                                                   std::string_view workspace,
                                                   std::string_view category) {
    // Points into the caller's list while searching; the winner is returned as a copy, so it does
    // not depend on that list afterwards.
    const doc::Channel* best = nullptr;
    for (const auto& channel : channels) {
        if (channel.workspace != workspace || channel.category != category) continue;
        // A category that holds nothing but voice channels therefore has no first channel.
        if (channel.kind == model::ChannelKind::Voice) continue;
        // The strict comparison is what keeps the earlier channel on a tie: with orders 2, 1, 1
        // the second channel wins and the third does not replace it.
        if (!best || channel.order < best->order) best = &channel;
    }
    if (!best) return std::nullopt;
    return *best;
}

// Taking part means having written the message, being mentioned in it or having reacted to it.
// OpenPerson uses this to find a channel to show.
bool involves(const doc::Message& message, std::string_view user) {
    if (message.author == user) return true;
    for (const auto& mention : message.mentions) {
        if (mention.user == user) return true;
    }
    for (const auto& group : message.reactions) {
        if (doc::reaction_has_user(group, user)) return true;
    }
    return false;
}

}  // namespace

// Decodes the payload, handles the import, which needs an Effect, and then the navigation, which
// refuses one. Each branch makes its checks before it writes, so a failed outcome leaves the
// selection and view state as they were.
OperationOutcome ChatApp::execute_operation(OperationKind kind,
                                            const pelk_actions::EncodedAction& operation,
                                            crdt::Document& doc) {
    auto decoded = decode_chat_operation(operation);
    // There are two layers to unpack: an absent value means another kind of payload, while a
    // present one that is not ok carries the reader's message.
    if (!decoded) return OperationOutcome::not_ours();
    if (!decoded->ok()) return OperationOutcome::failed(decoded->message());
    const ChatOperation& op = decoded->value();

    // Both ids must match the same loaded channel, so a channel paired with the wrong workspace
    // counts as gone and cannot leave a mixed selection behind.
    auto has_channel = [&](std::string_view workspace, std::string_view id) {
        for (const auto& channel : channels) {
            if (channel.id == id && channel.workspace == workspace) return true;
        }
        return false;
    };

    // This has to stand above the kind checks for navigation, which turn every Effect away.
    if (const auto* import = std::get_if<ChatOperation::ImportAttachment>(&op.value)) {
        if (kind != OperationKind::Effect)
            return OperationOutcome::failed("attachment import requires an Effect operation");
        if (import->path.empty()) return OperationOutcome::failed("attachment path is empty");
        if (!find_channel(import->channel))
            return OperationOutcome::failed("conversation no longer exists");
        // The import goes to the channel named in the operation, which need not be the one on
        // screen, and the selection does not move.
        if (!start_attachment_import(import->channel, import->path)) {
            return OperationOutcome::failed("attachment import was not accepted");
        }
        return OperationOutcome::handled();
    }

    // A navigation operation of kind None is declined as not ours, while an Effect is a failure
    // with a reason.
    if (kind == OperationKind::None) return OperationOutcome::not_ours();
    if (kind == OperationKind::Effect)
        return OperationOutcome::failed("Chat navigation requires a View operation");

    // The clean view for opening a workspace, channel or category: out of the inbox, no thread, no
    // highlight, scrolled to the latest message. RevealMessage and OpenPerson set their own
    // fields, since each must keep or set some of what this clears.
    auto common_reset = [&] {
        inbox_mode = false;
        thread_parent.reset();
        revealed_message.reset();
        reveal_pending = false;
        focused_person.reset();
        thread_composer_focused = false;
        stick_to_latest = true;
        conversation_scroll = 0;
        conversation_content_height = 0;
    };

    if (const auto* open = std::get_if<ChatOperation::OpenWorkspace>(&op.value)) {
        if (!workspace_with_id(open->workspace))
            return OperationOutcome::failed("workspace no longer exists");
        current_workspace = open->workspace;
        current_channel.clear();
        common_reset();
        return OperationOutcome::handled();
    }
    if (const auto* open = std::get_if<ChatOperation::OpenChannel>(&op.value)) {
        if (!has_channel(open->workspace, open->channel))
            return OperationOutcome::failed("conversation no longer exists");
        current_workspace = open->workspace;
        current_channel = open->channel;
        common_reset();
        return OperationOutcome::handled();
    }
    if (const auto* open = std::get_if<ChatOperation::OpenCategory>(&op.value)) {
        bool found = false;
        for (const auto& category : categories) {
            if (category.id == open->category && category.workspace == open->workspace)
                found = true;
        }
        if (!found) return OperationOutcome::failed("category no longer exists");
        auto first = first_channel_by_order(channels, open->workspace, open->category);
        current_workspace = open->workspace;
        // A category without a text channel still opens its workspace, with no channel selected,
        // and the outcome is handled.
        current_channel = first ? first->id : std::string();
        common_reset();
        return OperationOutcome::handled();
    }
    if (const auto* reveal = std::get_if<ChatOperation::RevealMessage>(&op.value)) {
        if (!has_channel(reveal->workspace, reveal->channel))
            return OperationOutcome::failed("conversation no longer exists");
        // The message is looked up in the document under the named channel, so it may belong to a
        // conversation that is not on screen.
        if (!doc::read_message(doc, reveal->channel, reveal->message)) {
            return OperationOutcome::failed("message no longer exists");
        }
        current_workspace = reveal->workspace;
        current_channel = reveal->channel;
        inbox_mode = false;
        thread_parent = reveal->parent;
        revealed_message = reveal->message;
        // The request stays pending until a frame reports the message as revealed, and
        // apply_conversation_scroll then clears it. Sticking to the latest is switched off below
        // so that it does not compete with the jump.
        reveal_pending = true;
        focused_person.reset();
        conversation_content_height = 0;
        stick_to_latest = false;
        thread_composer_focused = reveal->parent.has_value();
        // A reply is shown in its thread, so the right pane is opened for it. For a top-level
        // message the user's choice for the pane is left alone.
        if (reveal->parent) details_toggle.user_override = true;
        return OperationOutcome::handled();
    }
    if (const auto* open = std::get_if<ChatOperation::OpenPerson>(&op.value)) {
        if (!doc::read_person(doc, open->user))
            return OperationOutcome::failed("person no longer exists");
        // Someone among the loaded people is focused without any change of channel; the search
        // below is for the others.
        bool listed = false;
        for (const auto& person : people) {
            if (person.id == open->user) listed = true;
        }
        if (!listed) {
            // Someone outside this workspace's people: go to where they last took part.
            for (const auto& channel : channels) {
                bool seen = false;
                for (const auto& message : doc::read_messages(doc, channel.id)) {
                    if (involves(message, open->user)) {
                        seen = true;
                        break;
                    }
                }
                // Channels are tried in list order and the first one with a match is taken. If
                // none matches, the selection stays put and the person is focused all the same.
                if (seen) {
                    current_workspace = channel.workspace;
                    current_channel = channel.id;
                    break;
                }
            }
        }
        inbox_mode = false;
        thread_parent.reset();
        revealed_message.reset();
        focused_person = open->user;
        thread_composer_focused = false;
        // The right pane is forced open so that the focused person has a place to appear.
        details_toggle.user_override = true;
        return OperationOutcome::handled();
    }
    return OperationOutcome::not_ours();
}

}  // namespace app
