/*
 * Compares document records for sorting and answers small membership questions about them. The
 * comparisons look only at their two arguments and return false for equal keys, as the standard
 * sorts require; where no tie-breaker is given, the order of equal records is left to a stable
 * sort. The readers use several of them to put freshly read records in display order.
 */
#include "doc/orders.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace doc {
namespace {

// Lower-cases by Unicode rules with the root locale, so the result does not depend on the user's
// language: under Turkish rules "I" would become a dotless i and sort elsewhere.
std::string lower(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

bool order_before(const Workspace& a, const Workspace& b) {
    return a.order < b.order;
}
bool order_before(const Category& a, const Category& b) {
    return a.order < b.order;
}
bool order_before(const Channel& a, const Channel& b) {
    return a.order < b.order;
}

bool member_before(const VoiceMember& a, const VoiceMember& b) {
    if (a.talking != b.talking) return a.talking;
    return a.user < b.user;
}

bool reaction_before(const ReactionGroup& a, const ReactionGroup& b) {
    if (a.users.size() != b.users.size()) return a.users.size() > b.users.size();
    return a.emoji < b.emoji;
}

bool person_before(const Person& a, const Person& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
}

bool people_pane_before(const PeoplePaneRow& a, const PeoplePaneRow& b) {
    // Everyone in a call ranks 0; the others rank by presence after them.
    auto rank = [](const PeoplePaneRow& row) {
        // The added 1 keeps a status whose value is 0 behind the people in a call, whose own
        // status plays no part.
        return row.call ? 0 : 1 + static_cast<int>(row.person.status.value);
    };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.person.name < b.person.name;
}

bool inbox_before(const Channel& a, const Channel& b) {
    if (a.unread != b.unread) return a.unread > b.unread;
    return a.order < b.order;
}

// "Notes.txt" and "notes.txt" compare as equal, so neither comes first and a stable sort leaves
// them as they were.
bool entry_before(std::string_view a, std::string_view b) {
    return lower(a) < lower(b);
}

bool step_before(const model::AgentStep& a, const model::AgentStep& b) {
    if (a.sequence != b.sequence) return a.sequence < b.sequence;
    return a.id < b.id;
}

// An id that matches no workspace leaves the list unchanged.
void put_workspace_first(std::vector<Workspace>& workspaces, std::string_view id) {
    std::stable_partition(workspaces.begin(), workspaces.end(),
                          [&](const Workspace& workspace) { return workspace.id == id; });
}

bool is_channel_of_category(const Channel& channel, std::string_view workspace,
                            std::string_view category) {
    return channel.workspace == workspace && channel.category == category;
}

bool is_text_channel_of_category(const Channel& channel, std::string_view workspace,
                                 std::string_view category) {
    return is_channel_of_category(channel, workspace, category) &&
           channel.kind == model::ChannelKind::Text;
}

bool is_category_of_workspace(const Category& category, std::string_view workspace) {
    return category.workspace == workspace;
}

// A top-level message has no parent and so is no reply, even when the id asked for is empty.
bool is_reply_to(const Message& message, std::string_view parent) {
    return message.parent && *message.parent == parent;
}

bool reaction_has_user(const ReactionGroup& group, std::string_view user) {
    return std::find(group.users.begin(), group.users.end(), user) != group.users.end();
}

}  // namespace doc
