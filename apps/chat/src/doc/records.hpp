#pragma once
// The plain records the document readers produce and the views draw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/boxed.hpp"
#include "model/agent_work.hpp"
#include "model/attachment.hpp"
#include "model/channel_kind.hpp"
#include "model/mention.hpp"
#include "model/resource_ref.hpp"

namespace doc {

// A person's presence, stored as "online", "idle", "dnd" or "offline".
struct PresenceStatus {
    enum Value : std::uint8_t { Online, Idle, Dnd, Offline };
    Value value = Online;

    constexpr PresenceStatus(Value v = Online) : value(v) {}
    // Only the exact lower-case words; anything else (also "") is Online.
    static PresenceStatus from_str(std::string_view text);
    static std::string_view as_str(PresenceStatus status);
    bool operator==(const PresenceStatus&) const = default;
};

struct Person {
    std::string id;
    std::string name;
    std::string initials;
    std::uint64_t color_idx = 0;
    PresenceStatus status;
    bool agent = false;
    bool operator==(const Person&) const = default;
};

struct Workspace {
    std::string id;
    std::string name;
    std::string glyph;
    std::uint64_t color_idx = 0;
    std::uint32_t order = 0;
    bool operator==(const Workspace&) const = default;
};

struct Category {
    std::string id;
    std::string workspace;
    std::string name;
    std::uint32_t order = 0;
    bool collapsed = false;
    bool operator==(const Category&) const = default;
};

struct Channel {
    std::string id;
    std::string workspace;
    std::string category;  // "" when in no category
    std::string name;
    std::string topic;
    std::uint32_t order = 0;
    std::uint32_t unread = 0;  // the reader leaves 0; filled from doc::unread_count
    model::ChannelKind kind = model::ChannelKind::Text;
    bool archived = false;
    bool operator==(const Channel&) const = default;
};

// An earlier text and the time of the edit that replaced it.
struct HistoryEntry {
    std::string text;
    std::int64_t ts = 0;
    bool operator==(const HistoryEntry&) const = default;
};

struct ReactionGroup {
    std::string emoji;
    std::vector<std::string> users;
    bool operator==(const ReactionGroup&) const = default;
};

struct Message {
    std::string id;
    std::string channel;
    std::string author;
    std::int64_t ts = 0;
    std::string text;
    std::optional<std::string> parent;  // absent for a top-level message
    bool edited = false;
    std::vector<HistoryEntry> history;
    std::vector<ReactionGroup> reactions;
    std::vector<model::Mention> mentions;
    // Rarely present: on the heap, so that a channel of plain messages costs less per message.
    Boxed<model::ResourceRef> reference;
    Boxed<model::Attachment> attachment;
    Boxed<model::AgentWork> work;
    bool pinned = false;
    bool operator==(const Message&) const = default;
};

struct VoiceMember {
    std::string user;
    std::optional<std::string> ticket;
    bool talking = false;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool sharing = false;
    bool operator==(const VoiceMember&) const = default;
};

// The content of a message to append with doc::insert_message.
struct NewMessage {
    std::string author;
    std::string text;
    std::vector<ReactionGroup> reactions;
    std::vector<HistoryEntry> history;
    std::vector<model::Mention> mentions;
    std::optional<std::string> parent;
    std::optional<model::ResourceRef> reference;
    std::optional<model::AgentWork> work;
    std::optional<model::Attachment> attachment;
    std::int64_t ts = 0;
    bool edited = false;
    bool operator==(const NewMessage&) const = default;
};

}  // namespace doc
