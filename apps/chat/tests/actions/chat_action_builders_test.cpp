/*
 * Checks that the builder functions turn plain arguments into the right ChatAction alternative
 * with each value in its own field. Most builders are covered by one table that encodes the built
 * action to JSON and compares the text. The agent work builder is tested apart, by reading the
 * struct out of the variant. Two more tests cover values that the builders set without being given
 * them: the talking state and the empty reference of a sent message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/chat_action_builders.hpp"

namespace actions {
namespace {

using model::ChatAction;

// The JSON names every field, so a builder that puts an argument in the wrong field shows here.
struct BuilderRow {
    std::string name;
    ChatAction action;
    // Compared as exact text, so the order of the fields and a written null count too.
    std::string json;
};

// Within a row the string arguments differ from one another, so two that are swapped change the
// JSON. Argument order is easy to get wrong: send_message takes the time before the text, while
// edit_message takes the text before the time. The negative time -4 and count -1 show that signed
// numbers are written unchanged.
TEST(actions_Builders, PutEachArgumentInItsField) {
    // The name, blob and size, in that order; they come back under File in the first row.
    model::Attachment file{model::Attachment::File{"a.txt", "b", 7}};
    const std::vector<BuilderRow> rows = {
        {"send", build::send_message("c", "m", "u", -4, "t", "p", file, {{"u_x", 1, 2, true}}),
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":-4,"text":"t","parent":"p",)"
         R"("attachment":{"File":{"name":"a.txt","blob":"b","size":7}},)"
         R"("mentions":[{"user":"u_x","start":1,"len":2,"is_agent":true}],"reference":null}})"},
        {"edit", build::edit_message("c", "m", "t", 9),
         R"({"EditMessage":{"channel":"c","id":"m","text":"t","ts":9}})"},
        {"delete message", build::delete_message("c", "m"),
         R"({"DeleteMessage":{"channel":"c","id":"m"}})"},
        {"add reaction", build::add_reaction("c", "m", "e", "u"),
         R"({"AddReaction":{"channel":"c","msg":"m","emoji":"e","user":"u"}})"},
        {"remove reaction", build::remove_reaction("c", "m", "e", "u"),
         R"({"RemoveReaction":{"channel":"c","msg":"m","emoji":"e","user":"u"}})"},
        {"pin", build::pin_message("c", "m", true),
         R"({"PinMessage":{"channel":"c","msg":"m","pinned":true}})"},
        {"create channel", build::create_channel("w", "k", "i", "n", model::ChannelKind::Voice),
         R"({"CreateChannel":{"workspace":"w","category":"k","id":"i","name":"n","kind":"Voice"}})"},
        {"create category", build::create_category("w", "i", "n"),
         R"({"CreateCategory":{"workspace":"w","id":"i","name":"n"}})"},
        {"rename category", build::rename_category("i", "n"),
         R"({"RenameCategory":{"id":"i","name":"n"}})"},
        {"delete category", build::delete_category("i"), R"({"DeleteCategory":{"id":"i"}})"},
        {"collapse", build::set_category_collapsed("i", true),
         R"({"SetCategoryCollapsed":{"id":"i","collapsed":true}})"},
        {"reorder", build::reorder_channel("i", true),
         R"({"ReorderChannel":{"id":"i","up":true}})"},
        {"rename channel", build::rename_channel("i", "n"),
         R"({"RenameChannel":{"id":"i","name":"n"}})"},
        {"delete channel", build::delete_channel("i"), R"({"DeleteChannel":{"id":"i"}})"},
        {"archive", build::archive_channel("i", true),
         R"({"ArchiveChannel":{"id":"i","archived":true}})"},
        {"mark read", build::mark_read("c", "u", -1),
         R"({"MarkRead":{"channel":"c","user":"u","count":-1}})"},
        {"join", build::join_call("c", "u"), R"({"JoinCall":{"channel":"c","user":"u"}})"},
        {"leave", build::leave_call("c", "u"), R"({"LeaveCall":{"channel":"c","user":"u"}})"},
        {"call state", build::set_call_state("c", "u", false, true, true),
         R"({"SetCallState":{"channel":"c","user":"u","talking":true,"muted":false,"deafened":true,"audio_only":true}})"},
        {"screen share", build::set_screen_share("c", "u", true),
         R"({"SetScreenShare":{"channel":"c","user":"u","sharing":true}})"},
        {"ticket", build::set_call_ticket("c", "u", "t"),
         R"({"SetCallTicket":{"channel":"c","user":"u","ticket":"t"}})"},
    };
    for (const BuilderRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model::encode_json(row.action), row.json);
    }
}

TEST(actions_Builders, AgentWorkIsCarriedWhole) {
    model::AgentWork work;
    // Changes a field, so that the comparison below is not between two untouched objects.
    work.since = 42;
    auto action = build::set_agent_work("c", "m", work, "on it");
    // get_if gives null when the variant holds another alternative, and the assertion after it
    // stops the test before the pointer is used.
    const auto* set = std::get_if<ChatAction::SetAgentWork>(&action.value);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->channel, "c");
    EXPECT_EQ(set->msg, "m");
    EXPECT_EQ(set->work, work);
    EXPECT_EQ(set->say, "on it");
}

// set_call_state takes muted, deafened and audio_only but no talking flag. It derives talking from
// muted: false gives talking true, and true gives talking false. A caller therefore cannot ask for
// someone who is unmuted and silent.
TEST(actions_Builders, TalkingIsTheOppositeOfMuted) {
    for (bool muted : {false, true}) {
        SCOPED_TRACE(muted ? "muted" : "not muted");
        auto action = build::set_call_state("c", "u", muted, false, false);
        // std::get throws if the builder made another alternative, which fails the test.
        const auto& state = std::get<ChatAction::SetCallState>(action.value);
        EXPECT_EQ(state.muted, muted);
        EXPECT_EQ(state.talking, !muted);
    }
}

// send_message has no parameter for a reference, so the field stays without a value and is encoded
// as null in the table above.
TEST(actions_Builders, SentMessagesNeverCarryAReference) {
    auto action = build::send_message("c", "m", "u", 1, "t", std::nullopt, std::nullopt, {});
    EXPECT_FALSE(std::get<ChatAction::SendMessage>(action.value).reference.has_value());
}

}  // namespace
}  // namespace actions
