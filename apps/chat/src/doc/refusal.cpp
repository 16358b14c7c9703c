// Why a local request would change nothing or write to a target that is not there: the writers
// take a missing target as no change (a peer's change must keep merging), so the agent or the
// one-shot caller is told instead.

#include <algorithm>
#include <variant>
#include <vector>

#include "base/overloaded.hpp"
#include "doc/checks.hpp"
#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

using A = model::ChatAction;
using Problem = std::optional<std::string>;

// The base check for requests aimed at a channel. Like the other checks below, it returns nullopt
// when nothing stands in the way and otherwise a bare reason, which refusal() puts behind the name
// of the failed action.
Problem missing_channel(const crdt::Document& doc, std::string_view channel) {
    if (!read_channel(doc, channel)) return "the channel does not exist";
    return std::nullopt;
}

Problem missing_message(const crdt::Document& doc, std::string_view channel, std::string_view msg) {
    // The channel goes first so that an unknown channel is reported as such, not as a missing
    // message. Message ids are looked up within this one channel: an id that exists only in
    // another channel is refused.
    if (auto problem = missing_channel(doc, channel)) return problem;
    if (!find_message(doc, channel, msg)) return "the message does not exist";
    return std::nullopt;
}

// Shared by rename, delete and collapse, which need nothing more than a category that can be read.
Problem missing_category(const crdt::Document& doc, std::string_view id) {
    if (!read_category(doc, id)) return "the category does not exist";
    return std::nullopt;
}

// Reads the channel itself instead of calling missing_channel, because the record is needed for
// its kind. Existing is not enough: a text channel is refused too.
Problem not_a_call(const crdt::Document& doc, std::string_view channel) {
    auto found = read_channel(doc, channel);
    if (!found) return "the channel does not exist";
    if (found->kind != model::ChannelKind::Voice) return "the channel is not a voice channel";
    return std::nullopt;
}

// The call's flags and ticket belong to a member; writing them for anyone else would put a
// person in the call who never joined.
Problem not_in_call(const crdt::Document& doc, std::string_view channel, std::string_view user) {
    // Membership is asked only once the channel is known to be a voice channel, so a wrong channel
    // is never reported as an absent user.
    if (auto problem = not_a_call(doc, channel)) return problem;
    if (!read_voice_member(doc, channel, user)) return "the user is not in the call";
    return std::nullopt;
}

// The workspace is not judged: a stored document gets its starter workspace when the window
// first opens, and an agent may prepare channels before that.
Problem bad_new_channel(const crdt::Document& doc, const A::CreateChannel& a) {
    // An empty category means the channel stands outside any category, so there is nothing to look
    // up and only the id check below remains.
    if (!a.category.empty()) {
        auto category = read_category(doc, a.category);
        if (!category) return "the category does not exist";
        // The id alone does not settle it: with category "cat_pelk_eng" of "ws_pelk" and
        // a.workspace "ws_acme", the lookup succeeds and this test refuses.
        if (!is_category_of_workspace(*category, a.workspace))
            return "the category belongs to another workspace";
    }
    // put_channel would overwrite the existing channel's name, kind and place.
    if (read_channel(doc, a.id)) return "a channel with this id exists";
    return std::nullopt;
}

// Judges only the id, which must be unused. As with a new channel, the workspace goes unchecked.
Problem bad_new_category(const crdt::Document& doc, const A::CreateCategory& a) {
    if (read_category(doc, a.id)) return "a category with this id exists";
    return std::nullopt;
}

// Refuses a move past either end of the channel's category. With siblings [a, b, c], moving a up
// or c down is refused and b may go either way; a channel alone in its category is refused in both
// directions.
Problem no_neighbour(const crdt::Document& doc, const A::ReorderChannel& a) {
    std::vector<Channel> channels = read_channels(doc);  // in visible order
    // The iterator points into channels, and its workspace and category are read in the loop
    // below, so the vector must not change before that loop ends.
    auto channel = std::find_if(channels.begin(), channels.end(),
                                [&](const Channel& c) { return c.id == a.id; });
    if (channel == channels.end()) return "the channel does not exist";
    // Filled in the order of channels, so front and back are the visible ends of the category.
    // Both need a non-empty list, which rests on is_channel_of_category accepting the channel for
    // its own workspace and category.
    std::vector<std::string> siblings;
    for (const Channel& c : channels) {
        if (is_channel_of_category(c, channel->workspace, channel->category))
            siblings.push_back(c.id);
    }
    if (a.up && siblings.front() == a.id) return "the channel is already the first of its category";
    if (!a.up && siblings.back() == a.id) return "the channel is already the last of its category";
    return std::nullopt;
}

Problem no_reaction(const crdt::Document& doc, const A::RemoveReaction& a) {
    if (auto problem = missing_message(doc, a.channel, a.msg)) return problem;
    // missing_message has just found this id in the same const document, so the result can be
    // dereferenced without another test.
    auto message = find_message(doc, a.channel, a.msg);
    auto reactions = get_list(doc, *message, "reactions");
    // A message without a reactions list counts as not reacted, and the list is dereferenced only
    // after that test. Emoji and user are looked up as a pair: the same emoji from somebody else
    // does not help.
    if (!reactions || !reaction_index(doc, *reactions, a.emoji, a.user))
        return "the user has not reacted with this emoji";
    return std::nullopt;
}

// The general checks run first and the first problem wins. A parent that is absent or "" skips the
// parent lookup; any other must be in the same channel as the new message.
Problem bad_new_message(const crdt::Document& doc, const A::SendMessage& a) {
    if (auto problem =
            new_message_problem(doc, a.channel, a.id, a.author, a.text, a.parent, a.attachment))
        return problem;
    // A peer's reply may arrive before its parent; a local one names a parent the user sees.
    if (a.parent && !a.parent->empty() && !find_message(doc, a.channel, *a.parent))
        return "the thread parent does not exist";
    return std::nullopt;
}

// The action's failure, and what it failed at.
std::string because(std::string_view what, const Problem& problem) {
    // Dereferences problem, so it must hold a value; judged() sees to that. A result reads "the
    // message was not sent: the channel does not exist".
    return std::string(what) + ": " + *problem;
}

}  // namespace

// Returns nullopt when the action may go ahead, otherwise a full sentence for the caller. It only
// reads the document. The visitor has one lambda per kind of action and no catch-all, so a new
// kind needs its own judgement here. All lambdas must return the same type, which judged()
// provides.
std::optional<std::string> refusal(const crdt::Document& doc, const model::ChatAction& action) {
    auto either = [](bool first, std::string_view yes, std::string_view no) {
        return first ? yes : no;
    };
    // The return type is spelled out because the two returns, nullopt and a string, would not
    // deduce to one type.
    auto judged = [](std::string_view what, Problem problem) -> Problem {
        if (!problem) return std::nullopt;
        return because(what, problem);
    };
    return std::visit(
        base::Overloaded{
            [&](const A::SendMessage& a) {
                return judged("the message was not sent", bad_new_message(doc, a));
            },
            [&](const A::EditMessage& a) {
                Problem problem = missing_message(doc, a.channel, a.id);
                // Tested only when the message exists, so a missing target is reported ahead of
                // bad text.
                if (!problem && !is_valid_utf8(a.text)) problem = "the text is not valid UTF-8";
                return judged("the message was not edited", problem);
            },
            [&](const A::DeleteMessage& a) {
                return judged("the message was not deleted", missing_message(doc, a.channel, a.id));
            },
            [&](const A::AddReaction& a) {
                Problem problem = missing_message(doc, a.channel, a.msg);
                // Unlike removal, adding does not look at the present reactions: a user who
                // already has this emoji on the message is not refused.
                if (!problem && (!is_valid_utf8(a.emoji) || !is_valid_utf8(a.user)))
                    problem = "the emoji or the user is not valid UTF-8";
                return judged("the reaction was not added", problem);
            },
            [&](const A::RemoveReaction& a) {
                return judged("the reaction was not removed", no_reaction(doc, a));
            },
            [&](const A::PinMessage& a) {
                // Only the message's existence counts. Pinning a message that is already pinned is
                // not refused; the flag merely picks the wording.
                return judged(
                    either(a.pinned, "the message was not pinned", "the message was not unpinned"),
                    missing_message(doc, a.channel, a.msg));
            },
            [&](const A::CreateChannel& a) {
                return judged("the channel was not created", bad_new_channel(doc, a));
            },
            [&](const A::CreateCategory& a) {
                return judged("the category was not created", bad_new_category(doc, a));
            },
            [&](const A::RenameCategory& a) {
                return judged("the category was not renamed", missing_category(doc, a.id));
            },
            [&](const A::DeleteCategory& a) {
                return judged("the category was not deleted", missing_category(doc, a.id));
            },
            [&](const A::SetCategoryCollapsed& a) {
                return judged(either(a.collapsed, "the category was not collapsed",
                                     "the category was not expanded"),
                              missing_category(doc, a.id));
            },
            [&](const A::ReorderChannel& a) {
                return judged("the channel was not moved", no_neighbour(doc, a));
            },
            [&](const A::RenameChannel& a) {
                return judged("the channel was not renamed", missing_channel(doc, a.id));
            },
            [&](const A::DeleteChannel& a) {
                return judged("the channel was not deleted", missing_channel(doc, a.id));
            },
            [&](const A::ArchiveChannel& a) {
                return judged(either(a.archived, "the channel was not archived",
                                     "the channel was not unarchived"),
                              missing_channel(doc, a.id));
            },
            [&](const A::MarkRead& a) {
                return judged("the read mark was not set", missing_channel(doc, a.channel));
            },
            [&](const A::SetAgentWork& a) {
                return judged("the agent work was not set", missing_message(doc, a.channel, a.msg));
            },
            [&](const A::JoinCall& a) {
                // Joining needs just a voice channel, since the user is not expected to be in it
                // yet, and joining twice is not refused. The call actions below all require
                // membership.
                return judged("the call was not joined", not_a_call(doc, a.channel));
            },
            [&](const A::LeaveCall& a) {
                return judged("the call was not left", not_in_call(doc, a.channel, a.user));
            },
            [&](const A::SetCallState& a) {
                return judged("the call state was not set", not_in_call(doc, a.channel, a.user));
            },
            [&](const A::SetScreenShare& a) {
                return judged("the screen share was not changed",
                              not_in_call(doc, a.channel, a.user));
            },
            [&](const A::SetCallTicket& a) {
                return judged("the call ticket was not set", not_in_call(doc, a.channel, a.user));
            },
        },
        action.value);
}

}  // namespace doc
