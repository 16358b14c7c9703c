#pragma once
// Every change the chat makes to its workspace document, as one value. Its JSON is a wire
// format (the runtime keeps and replays it, agents send it): names and field order are fixed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "model/agent_work.hpp"
#include "model/attachment.hpp"
#include "model/channel_kind.hpp"
#include "model/mention.hpp"
#include "model/resource_ref.hpp"

namespace model {

// The payload kind of an encoded action.
inline constexpr std::string_view CHAT_ACTION_KIND = "chat.action";

// The variants stand outside the record so that they are complete (with their member
// initialisers) before std::variant asks whether they can be default-constructed.
namespace chat_action_variants {

struct SendMessage {
    std::string channel;
    std::string id;
    std::string author;
    std::int64_t ts = 0;
    std::string text;
    std::optional<std::string> parent;  // thread parent; absent for a top-level message
    std::optional<Attachment> attachment;
    std::vector<Mention> mentions;
    std::optional<ResourceRef> reference;
    bool operator==(const SendMessage&) const = default;
};
struct EditMessage {
    std::string channel;
    std::string id;
    std::string text;
    std::int64_t ts = 0;
    bool operator==(const EditMessage&) const = default;
};
struct DeleteMessage {
    std::string channel;
    std::string id;
    bool operator==(const DeleteMessage&) const = default;
};
struct AddReaction {
    std::string channel;
    std::string msg;
    std::string emoji;
    std::string user;
    bool operator==(const AddReaction&) const = default;
};
struct RemoveReaction {
    std::string channel;
    std::string msg;
    std::string emoji;
    std::string user;
    bool operator==(const RemoveReaction&) const = default;
};
struct PinMessage {
    std::string channel;
    std::string msg;
    bool pinned = false;
    bool operator==(const PinMessage&) const = default;
};
struct CreateChannel {
    std::string workspace;
    std::string category;  // "" for none
    std::string id;
    std::string name;
    ChannelKind kind = ChannelKind::Text;
    bool operator==(const CreateChannel&) const = default;
};
struct CreateCategory {
    std::string workspace;
    std::string id;
    std::string name;
    bool operator==(const CreateCategory&) const = default;
};
struct RenameCategory {
    std::string id;
    std::string name;
    bool operator==(const RenameCategory&) const = default;
};
struct DeleteCategory {
    std::string id;
    bool operator==(const DeleteCategory&) const = default;
};
struct SetCategoryCollapsed {
    std::string id;
    bool collapsed = false;
    bool operator==(const SetCategoryCollapsed&) const = default;
};
struct ReorderChannel {
    std::string id;
    bool up = false;
    bool operator==(const ReorderChannel&) const = default;
};
struct RenameChannel {
    std::string id;
    std::string name;
    bool operator==(const RenameChannel&) const = default;
};
struct DeleteChannel {
    std::string id;
    bool operator==(const DeleteChannel&) const = default;
};
struct ArchiveChannel {
    std::string id;
    bool archived = false;
    bool operator==(const ArchiveChannel&) const = default;
};
struct MarkRead {
    std::string channel;
    std::string user;
    std::int64_t count = 0;  // top-level messages read
    bool operator==(const MarkRead&) const = default;
};
struct SetAgentWork {
    std::string channel;
    std::string msg;
    AgentWork work;
    std::optional<std::string> say;  // written into the message when its text is empty
    bool operator==(const SetAgentWork&) const = default;
};
struct JoinCall {
    std::string channel;
    std::string user;
    bool operator==(const JoinCall&) const = default;
};
struct LeaveCall {
    std::string channel;
    std::string user;
    bool operator==(const LeaveCall&) const = default;
};
struct SetCallState {
    std::string channel;
    std::string user;
    bool talking = false;
    bool muted = false;
    bool deafened = false;
    bool audio_only = false;
    bool operator==(const SetCallState&) const = default;
};
struct SetScreenShare {
    std::string channel;
    std::string user;
    bool sharing = false;
    bool operator==(const SetScreenShare&) const = default;
};
struct SetCallTicket {
    std::string channel;
    std::string user;
    std::string ticket;
    bool operator==(const SetCallTicket&) const = default;
};

}  // namespace chat_action_variants

struct ChatAction {
    using SendMessage = chat_action_variants::SendMessage;
    using EditMessage = chat_action_variants::EditMessage;
    using DeleteMessage = chat_action_variants::DeleteMessage;
    using AddReaction = chat_action_variants::AddReaction;
    using RemoveReaction = chat_action_variants::RemoveReaction;
    using PinMessage = chat_action_variants::PinMessage;
    using CreateChannel = chat_action_variants::CreateChannel;
    using CreateCategory = chat_action_variants::CreateCategory;
    using RenameCategory = chat_action_variants::RenameCategory;
    using DeleteCategory = chat_action_variants::DeleteCategory;
    using SetCategoryCollapsed = chat_action_variants::SetCategoryCollapsed;
    using ReorderChannel = chat_action_variants::ReorderChannel;
    using RenameChannel = chat_action_variants::RenameChannel;
    using DeleteChannel = chat_action_variants::DeleteChannel;
    using ArchiveChannel = chat_action_variants::ArchiveChannel;
    using MarkRead = chat_action_variants::MarkRead;
    using SetAgentWork = chat_action_variants::SetAgentWork;
    using JoinCall = chat_action_variants::JoinCall;
    using LeaveCall = chat_action_variants::LeaveCall;
    using SetCallState = chat_action_variants::SetCallState;
    using SetScreenShare = chat_action_variants::SetScreenShare;
    using SetCallTicket = chat_action_variants::SetCallTicket;

    std::variant<SendMessage, EditMessage, DeleteMessage, AddReaction, RemoveReaction, PinMessage,
                 CreateChannel, CreateCategory, RenameCategory, DeleteCategory,
                 SetCategoryCollapsed, ReorderChannel, RenameChannel, DeleteChannel, ArchiveChannel,
                 MarkRead, SetAgentWork, JoinCall, LeaveCall, SetCallState, SetScreenShare,
                 SetCallTicket>
        value;
    bool operator==(const ChatAction&) const = default;
};

// "SendMessage", "EditMessage", ...: the variant's name, also the single key of its JSON.
std::string_view variant_name(const ChatAction& action);

// Compact JSON, fields in declaration order, absent optionals as null. Never fails.
std::string encode_json(const ChatAction& action);
// The whole record or the reader's error; nothing is half-decoded.
base::Result<ChatAction> decode_chat_action(std::string_view json);
// SendMessage { channel: "c", id: "m", ..., parent: None, ... }
std::string debug_text(const ChatAction& action);

}  // namespace model
