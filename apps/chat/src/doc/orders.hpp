#pragma once
// Orders (strict "comes before" tests for a stable sort) and predicates over the records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/records.hpp"
#include "model/agent_step.hpp"

namespace doc {

// By order, compared as unsigned 32-bit; use with a stable sort so ties keep key order.
bool order_before(const Workspace& a, const Workspace& b);
bool order_before(const Category& a, const Category& b);
bool order_before(const Channel& a, const Channel& b);
// Talking members first, then user id ascending.
bool member_before(const VoiceMember& a, const VoiceMember& b);
// More users first, then emoji ascending.
bool reaction_before(const ReactionGroup& a, const ReactionGroup& b);
// Name ascending, then id ascending.
bool person_before(const Person& a, const Person& b);

// A row of the people pane: the person and the name of the call channel they are in.
struct PeoplePaneRow {
    Person person;
    std::optional<std::string> call;
    bool operator==(const PeoplePaneRow&) const = default;
};
// People in a call first; the others by status (online, idle, dnd, offline); then by name.
bool people_pane_before(const PeoplePaneRow& a, const PeoplePaneRow& b);
// Channels with more unread first, then by order.
bool inbox_before(const Channel& a, const Channel& b);
// Attachment-folder entries: file names compared lower-cased.
bool entry_before(std::string_view a, std::string_view b);
// Sequence ascending, then id ascending.
bool step_before(const model::AgentStep& a, const model::AgentStep& b);
// The workspace with this id first; the others keep their order.
void put_workspace_first(std::vector<Workspace>& workspaces, std::string_view id);

bool is_channel_of_category(const Channel& channel, std::string_view workspace,
                            std::string_view category);
bool is_text_channel_of_category(const Channel& channel, std::string_view workspace,
                                 std::string_view category);
bool is_category_of_workspace(const Category& category, std::string_view workspace);
bool is_reply_to(const Message& message, std::string_view parent);
bool reaction_has_user(const ReactionGroup& group, std::string_view user);

}  // namespace doc
