/*
 * Turns a ChatAction into the context that travels with it. action_context visits the action's
 * variant, one of the row overloads picks a resource kind, a target id and a label for that
 * alternative, and the result is copied into owned strings. The rows hold views and a reference
 * rather than copies, so they are meant to live no longer than the call that made them.
 */
#include "actions/action_context.hpp"

#include <string>

namespace actions {
namespace {

using A = model::ChatAction;

struct Row {
    std::string_view kind;
    // Refers into the action itself, so a Row must not outlive the action it was made from. The
    // two views point at string literals and have no such limit.
    const std::string& target;
    std::string_view label;
};

constexpr std::string_view MESSAGE = "chat.message";
constexpr std::string_view CHANNEL = "chat.channel";
constexpr std::string_view CATEGORY = "chat.category";
constexpr std::string_view CALL = "chat.call";

std::string_view either(bool flag, std::string_view yes, std::string_view no) {
    return flag ? yes : no;
}

Row row(const A::SendMessage& a) {
    return {MESSAGE, a.id, "Send message"};
}
Row row(const A::EditMessage& a) {
    return {MESSAGE, a.id, "Edit message"};
}
Row row(const A::DeleteMessage& a) {
    return {MESSAGE, a.id, "Delete message"};
}
Row row(const A::AddReaction& a) {
    return {MESSAGE, a.msg, "Add reaction"};
}
Row row(const A::RemoveReaction& a) {
    return {MESSAGE, a.msg, "Remove reaction"};
}
Row row(const A::PinMessage& a) {
    return {MESSAGE, a.msg, either(a.pinned, "Pin message", "Unpin message")};
}
Row row(const A::CreateChannel& a) {
    return {CHANNEL, a.id, "Create channel"};
}
Row row(const A::CreateCategory& a) {
    return {CATEGORY, a.id, "Create category"};
}
Row row(const A::RenameCategory& a) {
    return {CATEGORY, a.id, "Rename category"};
}
Row row(const A::DeleteCategory& a) {
    return {CATEGORY, a.id, "Delete category"};
}
Row row(const A::SetCategoryCollapsed& a) {
    return {CATEGORY, a.id, either(a.collapsed, "Collapse category", "Expand category")};
}
Row row(const A::ReorderChannel& a) {
    return {CHANNEL, a.id, either(a.up, "Move channel up", "Move channel down")};
}
Row row(const A::RenameChannel& a) {
    return {CHANNEL, a.id, "Rename channel"};
}
Row row(const A::DeleteChannel& a) {
    return {CHANNEL, a.id, "Delete channel"};
}
Row row(const A::ArchiveChannel& a) {
    return {CHANNEL, a.id, either(a.archived, "Archive channel", "Unarchive channel")};
}
// Marking read is about the channel, so it shares the chat.channel address with renaming or
// archiving it.
Row row(const A::MarkRead& a) {
    return {CHANNEL, a.channel, "Mark channel read"};
}
Row row(const A::SetAgentWork& a) {
    return {MESSAGE, a.msg, "Update agent work"};
}
// Calls have no id of their own here: the channel's id names the call, and the kind prefix alone
// keeps chat.call:c_general apart from chat.channel:c_general.
Row row(const A::JoinCall& a) {
    return {CALL, a.channel, "Join call"};
}
Row row(const A::LeaveCall& a) {
    return {CALL, a.channel, "Leave call"};
}
Row row(const A::SetCallState& a) {
    return {CALL, a.channel, "Update call state"};
}
Row row(const A::SetScreenShare& a) {
    return {CALL, a.channel, either(a.sharing, "Start presenting", "Stop presenting")};
}
Row row(const A::SetCallTicket& a) {
    return {CALL, a.channel, "Update call connection"};
}

}  // namespace

pelk_actions::ActionContext action_context(const model::ChatAction& action) {
    // The visitor takes its argument by const reference because the Row keeps a reference into it;
    // a by-value parameter would leave target dangling. An alternative without a row overload
    // fails to compile here.
    Row r = std::visit([](const auto& variant) { return row(variant); }, action.value);
    pelk_actions::ActionContext context;
    context.application_id = std::string(CHAT_APPLICATION_ID);
    context.application_name = std::string(CHAT_APPLICATION_NAME);
    context.label = std::string(r.label);
    pelk_actions::ResourceRef resource;
    // Deleting message m_1 gives the address chat.message:m_1, while renaming channel c_general
    // gives chat.channel:c_general.
    resource.address = std::string(r.kind) + ":" + r.target;
    resource.kind = std::string(r.kind);
    // A message's id means nothing to a reader; every other target is labelled by its id.
    resource.label = r.kind == MESSAGE ? std::string("Message") : r.target;
    context.resource = std::move(resource);
    return context;
}

}  // namespace actions
