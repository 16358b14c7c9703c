#pragma once
// The model as the resource tree reads it: the current workspace, its channels, the current
// channel's messages in summary and the known people (app/runtime/resource_snapshot.cpp).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/chat_app.hpp"

namespace app {

struct SnapshotChannel {
    std::string id;
    std::string name;
    bool voice = false;
    bool archived = false;
    bool operator==(const SnapshotChannel&) const = default;
};

struct SnapshotAttachment {
    std::string name;
    std::string blob;
    bool operator==(const SnapshotAttachment&) const = default;
};

struct SnapshotReaction {
    std::string emoji;
    std::size_t count = 0;
    bool mine = false;  // the local identity is among the users
    bool operator==(const SnapshotReaction&) const = default;
};

struct MessageSummary {
    std::string id;
    std::string label;  // "{author label}: {preview}"
    bool pinned = false;
    std::optional<std::string> parent;
    std::optional<SnapshotAttachment> attachment;
    std::vector<SnapshotReaction> reactions;
    bool operator==(const MessageSummary&) const = default;
};

struct ResourceSnapshot {
    std::string self_id;
    std::string workspace_id;
    std::string workspace_name;  // empty when the workspace is missing
    std::vector<SnapshotChannel> channels;
    std::string current_channel;
    std::vector<MessageSummary> messages;
    std::vector<KnownPeopleRow> people;
    bool operator==(const ResourceSnapshot&) const = default;
};

// The text trimmed and cut to its first 40 characters; else the attachment's name; else
// "(no text)".
std::string message_preview(const doc::Message& message);

}  // namespace app
