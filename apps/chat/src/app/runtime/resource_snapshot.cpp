/*
 * Copies the app's in-memory model into a plain value that can be kept and compared without
 * touching the app or the document. resource_snapshot filters the channels by workspace, reduces
 * the loaded messages to summaries and takes the people from known_people. Labels are built with
 * message_preview, so they hold one short text whatever the message contains.
 */
#include "app/runtime/resource_snapshot.hpp"

#include <algorithm>
#include <variant>

#include "actions/unicode_text.hpp"
#include "base/utf8.hpp"
#include "doc/orders.hpp"

namespace app {
namespace {

// Counted in code points, not bytes, so a cut does not split a UTF-8 sequence.
constexpr std::size_t kPreviewCharacters = 40;

}  // namespace

std::string message_preview(const doc::Message& message) {
    // Trimming comes first, so leading blanks do not use up the 40 characters and a message of
    // blanks falls through to the attachment.
    std::string preview =
        base::first_code_points(actions::trim_white_space(message.text), kPreviewCharacters);
    if (!preview.empty()) return preview;
    if (message.attachment) {
        std::string name =
            std::visit([](const auto& value) { return value.name; }, message.attachment->value);
        if (!name.empty()) return name;
    }
    return "(no text)";
}

ResourceSnapshot ChatApp::resource_snapshot() const {
    ResourceSnapshot snapshot;
    snapshot.self_id = identity.id;
    snapshot.workspace_id = current_workspace;
    for (const auto& workspace : workspaces) {
        if (workspace.id == current_workspace) {
            snapshot.workspace_name = workspace.name;
            break;
        }
    }
    for (const auto& channel : channels) {
        // Archived channels of the workspace stay in the list and are told apart by their flag.
        if (!in_current_workspace(channel, current_workspace)) continue;
        snapshot.channels.push_back({channel.id, channel.name,
                                     channel.kind == model::ChannelKind::Voice, channel.archived});
    }
    snapshot.current_channel = current_channel;
    for (const auto& message : messages) {
        MessageSummary summary;
        summary.id = message.id;
        summary.label = author_label(message.author) + ": " + message_preview(message);
        summary.pinned = message.pinned;
        summary.parent = message.parent;
        if (message.attachment) {
            summary.attachment = std::visit(
                [](const auto& value) {
                    return SnapshotAttachment{value.name, value.blob};
                },
                message.attachment->value);
        }
        // The user list is reduced to its size and whether the local identity is in it.
        for (const auto& group : message.reactions) {
            summary.reactions.push_back(
                {group.emoji, group.users.size(), doc::reaction_has_user(group, identity.id)});
        }
        snapshot.messages.push_back(std::move(summary));
    }
    snapshot.people = known_people();
    return snapshot;
}

}  // namespace app
