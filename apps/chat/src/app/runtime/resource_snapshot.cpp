#include "app/runtime/resource_snapshot.hpp"

#include <algorithm>
#include <variant>

#include "actions/unicode_text.hpp"
#include "doc/orders.hpp"

namespace app {
namespace {

constexpr std::size_t kPreviewCharacters = 40;

// The first `count` code points of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string(text.substr(0, at));
}

}  // namespace

std::string message_preview(const doc::Message& message) {
    std::string preview = first_chars(actions::trim_white_space(message.text), kPreviewCharacters);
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
        if (!in_current_workspace(channel, current_workspace)) continue;
        snapshot.channels.push_back(
            {channel.id, channel.name, channel.kind == model::ChannelKind::Voice, channel.archived});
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
                [](const auto& value) { return SnapshotAttachment{value.name, value.blob}; }, message.attachment->value);
        }
        for (const auto& group : message.reactions) {
            summary.reactions.push_back({group.emoji, group.users.size(), doc::reaction_has_user(group, identity.id)});
        }
        snapshot.messages.push_back(std::move(summary));
    }
    snapshot.people = known_people();
    return snapshot;
}

}  // namespace app
