/*
 * Packs plain arguments into the alternatives of ChatAction, with no checks, clock or ids of its
 * own: what the caller passes goes into the action as it is. The builders fill their structs by
 * position, so the order inside the braces must follow the struct's declaration; two swapped texts
 * would still compile. The handlers in resource_handlers.cpp supply ids and times first, call a
 * builder, then encode the result.
 */
#include "actions/chat_action_builders.hpp"

namespace actions::build {
namespace {

// A string_view does not convert to std::string implicitly, so text fields need this explicit
// copy. It also lets callers pass temporaries, since the action keeps no view of them.
std::string text(std::string_view value) {
    return std::string(value);
}

}  // namespace

// The parameter is `body` here but `text` in the header, because a parameter named `text` would
// hide the helper text() that the function calls.
ChatAction send_message(std::string_view channel, std::string_view id, std::string_view author,
                        std::int64_t ts, std::string_view body, std::optional<std::string> parent,
                        std::optional<model::Attachment> attachment,
                        std::vector<model::Mention> mentions) {
    // The last three arguments arrive by value and are moved on, so a caller that moves them in
    // pays for no copy.
    return {ChatAction::SendMessage{text(channel), text(id), text(author), ts, text(body),
                                    std::move(parent), std::move(attachment), std::move(mentions),
                                    std::nullopt}};
}

ChatAction edit_message(std::string_view channel, std::string_view id, std::string_view body,
                        std::int64_t ts) {
    return {ChatAction::EditMessage{text(channel), text(id), text(body), ts}};
}

ChatAction delete_message(std::string_view channel, std::string_view id) {
    return {ChatAction::DeleteMessage{text(channel), text(id)}};
}

ChatAction add_reaction(std::string_view channel, std::string_view msg, std::string_view emoji,
                        std::string_view user) {
    return {ChatAction::AddReaction{text(channel), text(msg), text(emoji), text(user)}};
}

ChatAction remove_reaction(std::string_view channel, std::string_view msg, std::string_view emoji,
                           std::string_view user) {
    return {ChatAction::RemoveReaction{text(channel), text(msg), text(emoji), text(user)}};
}

ChatAction pin_message(std::string_view channel, std::string_view msg, bool pinned) {
    return {ChatAction::PinMessage{text(channel), text(msg), pinned}};
}

// Workspace, category, id and name are four texts in a row, so the compiler cannot catch a swapped
// pair.
ChatAction create_channel(std::string_view workspace, std::string_view category,
                          std::string_view id, std::string_view name, model::ChannelKind kind) {
    return {ChatAction::CreateChannel{text(workspace), text(category), text(id), text(name), kind}};
}

ChatAction create_category(std::string_view workspace, std::string_view id, std::string_view name) {
    return {ChatAction::CreateCategory{text(workspace), text(id), text(name)}};
}

// An empty name passes through unchanged; default names are chosen by the handlers that create
// channels and categories, not here.
ChatAction rename_category(std::string_view id, std::string_view name) {
    return {ChatAction::RenameCategory{text(id), text(name)}};
}

ChatAction delete_category(std::string_view id) {
    return {ChatAction::DeleteCategory{text(id)}};
}

ChatAction set_category_collapsed(std::string_view id, bool collapsed) {
    return {ChatAction::SetCategoryCollapsed{text(id), collapsed}};
}

ChatAction reorder_channel(std::string_view id, bool up) {
    return {ChatAction::ReorderChannel{text(id), up}};
}

ChatAction rename_channel(std::string_view id, std::string_view name) {
    return {ChatAction::RenameChannel{text(id), text(name)}};
}

ChatAction delete_channel(std::string_view id) {
    return {ChatAction::DeleteChannel{text(id)}};
}

ChatAction archive_channel(std::string_view id, bool archived) {
    return {ChatAction::ArchiveChannel{text(id), archived}};
}

// The count goes in as given, a negative one included.
ChatAction mark_read(std::string_view channel, std::string_view user, std::int64_t count) {
    return {ChatAction::MarkRead{text(channel), text(user), count}};
}

// A `say` of nullopt stays distinct from an empty text on its way into the action.
ChatAction set_agent_work(std::string_view channel, std::string_view msg, model::AgentWork work,
                          std::optional<std::string> say) {
    return {ChatAction::SetAgentWork{text(channel), text(msg), std::move(work), std::move(say)}};
}

ChatAction join_call(std::string_view channel, std::string_view user) {
    return {ChatAction::JoinCall{text(channel), text(user)}};
}

ChatAction leave_call(std::string_view channel, std::string_view user) {
    return {ChatAction::LeaveCall{text(channel), text(user)}};
}

ChatAction set_call_state(std::string_view channel, std::string_view user, bool muted,
                          bool deafened, bool audio_only) {
    // The third field is derived: muted = true gives the pair false, true and muted = false gives
    // true, false. Deriving it here keeps a caller from building a state that is both talking and
    // muted.
    return {
        ChatAction::SetCallState{text(channel), text(user), !muted, muted, deafened, audio_only}};
}

ChatAction set_screen_share(std::string_view channel, std::string_view user, bool sharing) {
    return {ChatAction::SetScreenShare{text(channel), text(user), sharing}};
}

ChatAction set_call_ticket(std::string_view channel, std::string_view user,
                           std::string_view ticket) {
    return {ChatAction::SetCallTicket{text(channel), text(user), text(ticket)}};
}

}  // namespace actions::build
