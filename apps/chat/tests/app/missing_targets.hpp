/*
 * Builds two lists of values and applies neither: actions that set up a small world of fixed ids,
 * and rows that each pair one action with the exact text expected in answer. The first list has to
 * be applied before any row is tried, because the rows mix its ids with ids it never creates, and
 * some also rely on its order and on who reacted. A change to an id, an emoji or the order of the
 * fixture therefore has to be checked against the rows.
 */
#pragma once
// Actions whose target is missing or wrong, with the refusal a local request must answer, on a
// small fixture any document can be given first: a category holding one text
// and one voice channel, and one message with one reaction. No blob is stored.

#include <string>
#include <vector>

#include "actions/chat_action_builders.hpp"
#include "model/chat_action.hpp"

namespace app_test {

// One row of the table: the action to try and the text it must be answered with. The row holds no
// state of its own, so its result depends on the document already holding the fixture.
struct MissingTarget {
    // Says in words what is wrong with the target. Every row gives a string literal, so the
    // pointer stays valid however the row is copied.
    const char* name;
    model::ChatAction action;
    // The whole answer, prefix included, so it can be compared for equality. For the first row it
    // is "action refused: the message was not sent: the channel does not exist".
    std::string reply;
};

// Returns a new vector on each call, in the order in which the actions have to be applied.
inline std::vector<model::ChatAction> missing_target_fixture() {
    namespace build = actions::build;
    using model::ChannelKind;
    // Each action needs the ones before it: the channels name the category, the message names the
    // text channel and the reaction names the message. The order of the two channels counts as
    // well: c_probe comes first and c_probe_voice last, which is what the rows moving the first
    // one up and the last one down depend on. Nobody joins the voice channel, so the rows about
    // leaving a call or changing a state in it find no member.
    return {
        build::create_category("ws_home", "cat_probe", "Probe"),
        build::create_channel("ws_home", "cat_probe", "c_probe", "probe", ChannelKind::Text),
        build::create_channel("ws_home", "cat_probe", "c_probe_voice", "probe voice",
                              ChannelKind::Voice),
        build::send_message("c_probe", "m_probe", "u_agent", 1782477000, "hello", std::nullopt,
                            std::nullopt, {}),
        build::add_reaction("c_probe", "m_probe", "👍", "u_agent"),
    };
}

// Builds the rows afresh on each call. Since every action is meant to be refused, the rows can
// share ids such as m_new and c_probe without one row changing what the next one finds.
inline std::vector<MissingTarget> missing_targets() {
    namespace build = actions::build;
    using model::ChannelKind;
    // Shared start of all the replies. It is a std::string so that adding a literal to it makes
    // the full reply.
    const std::string refused = "action refused: ";
    // A filled-in work state for the agent work row, where the missing message is the one thing
    // meant to be wrong. The fields not set here keep their defaults.
    model::AgentWork work;
    work.state.value = model::AgentWorkState::Taken{};
    work.since = 1782477000;
    // A row usually gets one thing wrong and takes the rest from the fixture, so the reply shows
    // which check refused it. The edit in c_nowhere names the existing m_probe and must be told
    // about the channel, while the edit of m_nowhere in c_probe must be told about the message. A
    // message is looked for within its channel: deleting m_probe through c_probe_voice answers
    // that the message does not exist. A reaction is matched by emoji and by user, so 🎉 from
    // u_agent and 👍 from u_other are both refused although m_probe carries a 👍 from u_agent.
    return {
        {"a message to no channel",
         build::send_message("c_nowhere", "m_new", "u_agent", 1782477000, "hi", std::nullopt,
                             std::nullopt, {}),
         refused + "the message was not sent: the channel does not exist"},
        {"an attachment whose file is not here",
         build::send_message(
             "c_probe", "m_new", "u_agent", 1782477000, "", std::nullopt,
             model::Attachment{model::Attachment::File{"a.txt", std::string(64, 'a'), 7}}, {}),
         refused + "the message was not sent: the attachment's file is not stored on this device"},
        {"a reply to no message",
         build::send_message("c_probe", "m_new", "u_agent", 1782477000, "hi", "m_nowhere",
                             std::nullopt, {}),
         refused + "the message was not sent: the thread parent does not exist"},
        {"an edit in no channel", build::edit_message("c_nowhere", "m_probe", "new", 1782477001),
         refused + "the message was not edited: the channel does not exist"},
        {"an edit of no message", build::edit_message("c_probe", "m_nowhere", "new", 1782477001),
         refused + "the message was not edited: the message does not exist"},
        {"a delete of no message", build::delete_message("c_probe", "m_nowhere"),
         refused + "the message was not deleted: the message does not exist"},
        {"a delete of a message in the wrong channel",
         build::delete_message("c_probe_voice", "m_probe"),
         refused + "the message was not deleted: the message does not exist"},
        {"a reaction to no message", build::add_reaction("c_probe", "m_nowhere", "👍", "u_agent"),
         refused + "the reaction was not added: the message does not exist"},
        {"a reaction nobody gave removed",
         build::remove_reaction("c_probe", "m_probe", "🎉", "u_agent"),
         refused + "the reaction was not removed: the user has not reacted with this emoji"},
        {"another user's reaction removed",
         build::remove_reaction("c_probe", "m_probe", "👍", "u_other"),
         refused + "the reaction was not removed: the user has not reacted with this emoji"},
        {"a pin of no message", build::pin_message("c_probe", "m_nowhere", true),
         refused + "the message was not pinned: the message does not exist"},
        {"an unpin in no channel", build::pin_message("c_nowhere", "m_probe", false),
         refused + "the message was not unpinned: the channel does not exist"},
        {"a channel in no category",
         build::create_channel("ws_home", "cat_nowhere", "c_new", "new", ChannelKind::Text),
         refused + "the channel was not created: the category does not exist"},
        {"a channel over an existing one",
         build::create_channel("ws_home", "", "c_probe", "again", ChannelKind::Voice),
         refused + "the channel was not created: a channel with this id exists"},
        {"a category over an existing one", build::create_category("ws_home", "cat_probe", "Again"),
         refused + "the category was not created: a category with this id exists"},
        {"a rename of no category", build::rename_category("cat_nowhere", "New"),
         refused + "the category was not renamed: the category does not exist"},
        {"a delete of no category", build::delete_category("cat_nowhere"),
         refused + "the category was not deleted: the category does not exist"},
        {"a collapse of no category", build::set_category_collapsed("cat_nowhere", true),
         refused + "the category was not collapsed: the category does not exist"},
        {"a move of no channel", build::reorder_channel("c_nowhere", true),
         refused + "the channel was not moved: the channel does not exist"},
        {"the first channel moved up", build::reorder_channel("c_probe", true),
         refused + "the channel was not moved: the channel is already the first of its category"},
        {"the last channel moved down", build::reorder_channel("c_probe_voice", false),
         refused + "the channel was not moved: the channel is already the last of its category"},
        {"a rename of no channel", build::rename_channel("c_nowhere", "new"),
         refused + "the channel was not renamed: the channel does not exist"},
        {"a delete of no channel", build::delete_channel("c_nowhere"),
         refused + "the channel was not deleted: the channel does not exist"},
        {"an archive of no channel", build::archive_channel("c_nowhere", true),
         refused + "the channel was not archived: the channel does not exist"},
        {"a read mark in no channel", build::mark_read("c_nowhere", "u_agent", 3),
         refused + "the read mark was not set: the channel does not exist"},
        {"agent work on no message", build::set_agent_work("c_probe", "m_nowhere", work, "on it"),
         refused + "the agent work was not set: the message does not exist"},
        {"a call joined in no channel", build::join_call("c_nowhere", "u_agent"),
         refused + "the call was not joined: the channel does not exist"},
        {"a call joined in a text channel", build::join_call("c_probe", "u_agent"),
         refused + "the call was not joined: the channel is not a voice channel"},
        {"a call left by someone not in it", build::leave_call("c_probe_voice", "u_agent"),
         refused + "the call was not left: the user is not in the call"},
        {"a call state for someone not in it",
         build::set_call_state("c_probe_voice", "u_agent", true, false, false),
         refused + "the call state was not set: the user is not in the call"},
        {"a screen share for someone not in it",
         build::set_screen_share("c_probe_voice", "u_agent", true),
         refused + "the screen share was not changed: the user is not in the call"},
        {"a call ticket in a text channel", build::set_call_ticket("c_probe", "u_agent", "ticket"),
         refused + "the call ticket was not set: the channel is not a voice channel"},
    };
}

}  // namespace app_test
