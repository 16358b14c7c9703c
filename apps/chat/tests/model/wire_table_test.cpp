// Every action and operation variant, written to its exact bytes and read back, with its debug
// text: the wire format the runtime replays and agents send.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "model/chat_action.hpp"
#include "model/chat_operation.hpp"

namespace {

using model::AgentReasoning;
using model::AgentStep;
using model::AgentStepOutcome;
using model::AgentWork;
using model::AgentWorkState;
using model::Attachment;
using model::ChannelKind;
using model::ChatAction;
using model::ChatOperation;
using model::Mention;
using model::ReasoningRoute;
using model::ResourceRef;
using model::Span;
using model::SpanUnit;

// One record with its two expected texts. The variant's active alternative decides which reader
// and writer the tests use, so a row for an operation must wrap its value in ChatOperation; the
// name only labels the failure trace.
struct WireRow {
    std::string name;
    std::variant<ChatAction, ChatOperation> record;
    std::string json;
    std::string debug;
};

// Fills each optional part of the message, so that its row exercises the nested attachment,
// mention, reference and span. The "top-level" row in the table is its counterpart with all of
// them empty.
ChatAction::SendMessage full_message() {
    ChatAction::SendMessage m;
    m.channel = "c_general";
    m.id = "m_1";
    m.author = "u_me";
    m.ts = 1782477600;
    // The quotes and the newline are here for the escapes: both the JSON and the debug text must
    // show them as \" and \n.
    m.text = "hi @alice \"q\"\n";
    m.parent = "m_0";
    m.attachment = Attachment{Attachment::Image{"a.png", "ab12", 640, 480}};
    // The range matches the text above: in "hi @alice" the @ is at offset 3, and "@alice" is 6
    // characters long, so the mention covers offsets 3 to 8.
    m.mentions = {Mention{"u_alice", 3, 6, false}};
    // A span gives its start and end, unlike a mention, which gives a start and a length. The unit
    // is Bytes here, the one the other record tests do not write.
    m.reference = ResourceRef{"chat.channel", "c_x", "X", Span{0, 2, SpanUnit::Bytes}};
    return m;
}

// Work with its reasoning and trace filled in. The "SetAgentWork bare" row is its counterpart,
// where both are empty.
AgentWork busy_work() {
    AgentWork work;
    // In JSON the state is an object that names its own alternative under a key also called state,
    // with the fields beside it: "state":{"state":"doing","did":"read","about":"the file"}. This
    // differs from actions and attachments, where the name is a key wrapped around the fields.
    work.state = AgentWorkState{AgentWorkState::Doing{"read", "the file"}};
    work.since = 5;
    // Inside agent work the alternatives are written in lower case, so Floor becomes "floor" in
    // JSON, while the debug text keeps Floor.
    work.reasoning = AgentReasoning{ReasoningRoute::Floor, "no model"};
    // The two steps differ on purpose in id and sequence. The first has both and writes both. The
    // second has an empty id and sequence 0, and its JSON leaves the two keys out, so the reader
    // must put the same defaults back for the round trip to match. The debug text still shows id:
    // "" and sequence: 0. The outcomes also cover one alternative with a field, Refused, and one
    // without, NoChange.
    work.trace = {
        AgentStep{"s1", 1, "chat.message:m", "Read",
                  AgentStepOutcome{AgentStepOutcome::Refused{"busy"}}},
        AgentStep{"", 0, "r", "l", AgentStepOutcome{AgentStepOutcome::NoChange{}}},
    };
    return work;
}

// The table behind all three tests, built anew on each call. Within a row the JSON and the debug
// text must both agree with the record, so a field that is added, renamed or moved changes all
// three. Some variants have two rows where an empty optional is written differently from a filled
// one, as with RevealMessage, whose parent is null in one and "p" in the other.
std::vector<WireRow> wire_rows() {
    // Empty parts are not all written alike. In an action, an empty parent, attachment, reference
    // or say is null and empty mentions are []. In agent work, an empty reasoning or trace has no
    // key at all, so the bare row ends its work at "since":0. Emoji go out as plain UTF-8, and a
    // ticket is a string that happens to hold JSON, so its quotes are escaped and it is not nested
    // as an object. The ~ in the raw strings lets their text hold a parenthesis followed by a
    // quote.
    return {
        {"SendMessage", ChatAction{full_message()},
         R"~({"SendMessage":{"channel":"c_general","id":"m_1","author":"u_me","ts":1782477600,"text":"hi @alice \"q\"\n","parent":"m_0","attachment":{"Image":{"name":"a.png","blob":"ab12","w":640,"h":480}},"mentions":[{"user":"u_alice","start":3,"len":6,"is_agent":false}],"reference":{"kind":"chat.channel","id":"c_x","label":"X","span":{"start":0,"end":2,"unit":"Bytes"}}}})~",
         R"~(SendMessage { channel: "c_general", id: "m_1", author: "u_me", ts: 1782477600, text: "hi @alice \"q\"\n", parent: Some("m_0"), attachment: Some(Image { name: "a.png", blob: "ab12", w: 640, h: 480 }), mentions: [Mention { user: "u_alice", start: 3, len: 6, is_agent: false }], reference: Some(ResourceRef { kind: "chat.channel", id: "c_x", label: "X", span: Some(Span { start: 0, end: 2, unit: Bytes }) }) })~"},
        {"SendMessage top-level",
         ChatAction{ChatAction::SendMessage{"c", "m_2", "u", 0, "plain", {}, {}, {}, {}}},
         R"~({"SendMessage":{"channel":"c","id":"m_2","author":"u","ts":0,"text":"plain","parent":null,"attachment":null,"mentions":[],"reference":null}})~",
         R"~(SendMessage { channel: "c", id: "m_2", author: "u", ts: 0, text: "plain", parent: None, attachment: None, mentions: [], reference: None })~"},
        {"EditMessage", ChatAction{ChatAction::EditMessage{"c", "m", "new", -1}},
         R"~({"EditMessage":{"channel":"c","id":"m","text":"new","ts":-1}})~",
         R"~(EditMessage { channel: "c", id: "m", text: "new", ts: -1 })~"},
        {"DeleteMessage", ChatAction{ChatAction::DeleteMessage{"c", "m"}},
         R"~({"DeleteMessage":{"channel":"c","id":"m"}})~",
         R"~(DeleteMessage { channel: "c", id: "m" })~"},
        {"AddReaction", ChatAction{ChatAction::AddReaction{"c", "m", "👍", "u"}},
         R"~({"AddReaction":{"channel":"c","msg":"m","emoji":"👍","user":"u"}})~",
         R"~(AddReaction { channel: "c", msg: "m", emoji: "👍", user: "u" })~"},
        {"RemoveReaction", ChatAction{ChatAction::RemoveReaction{"c", "m", "🎉", "u"}},
         R"~({"RemoveReaction":{"channel":"c","msg":"m","emoji":"🎉","user":"u"}})~",
         R"~(RemoveReaction { channel: "c", msg: "m", emoji: "🎉", user: "u" })~"},
        {"PinMessage", ChatAction{ChatAction::PinMessage{"c", "m", true}},
         R"~({"PinMessage":{"channel":"c","msg":"m","pinned":true}})~",
         R"~(PinMessage { channel: "c", msg: "m", pinned: true })~"},
        {"CreateChannel",
         ChatAction{
             ChatAction::CreateChannel{"ws_home", "", "c_new", "lounge", ChannelKind::Voice}},
         R"~({"CreateChannel":{"workspace":"ws_home","category":"","id":"c_new","name":"lounge","kind":"Voice"}})~",
         R"~(CreateChannel { workspace: "ws_home", category: "", id: "c_new", name: "lounge", kind: Voice })~"},
        {"CreateCategory", ChatAction{ChatAction::CreateCategory{"ws", "cat_1", "Team"}},
         R"~({"CreateCategory":{"workspace":"ws","id":"cat_1","name":"Team"}})~",
         R"~(CreateCategory { workspace: "ws", id: "cat_1", name: "Team" })~"},
        {"RenameCategory", ChatAction{ChatAction::RenameCategory{"cat_1", "Crew"}},
         R"~({"RenameCategory":{"id":"cat_1","name":"Crew"}})~",
         R"~(RenameCategory { id: "cat_1", name: "Crew" })~"},
        {"DeleteCategory", ChatAction{ChatAction::DeleteCategory{"cat_1"}},
         R"~({"DeleteCategory":{"id":"cat_1"}})~", R"~(DeleteCategory { id: "cat_1" })~"},
        {"SetCategoryCollapsed", ChatAction{ChatAction::SetCategoryCollapsed{"cat_1", true}},
         R"~({"SetCategoryCollapsed":{"id":"cat_1","collapsed":true}})~",
         R"~(SetCategoryCollapsed { id: "cat_1", collapsed: true })~"},
        {"ReorderChannel", ChatAction{ChatAction::ReorderChannel{"c", false}},
         R"~({"ReorderChannel":{"id":"c","up":false}})~",
         R"~(ReorderChannel { id: "c", up: false })~"},
        {"RenameChannel", ChatAction{ChatAction::RenameChannel{"c", "n"}},
         R"~({"RenameChannel":{"id":"c","name":"n"}})~",
         R"~(RenameChannel { id: "c", name: "n" })~"},
        {"DeleteChannel", ChatAction{ChatAction::DeleteChannel{"c"}},
         R"~({"DeleteChannel":{"id":"c"}})~", R"~(DeleteChannel { id: "c" })~"},
        {"ArchiveChannel", ChatAction{ChatAction::ArchiveChannel{"c", true}},
         R"~({"ArchiveChannel":{"id":"c","archived":true}})~",
         R"~(ArchiveChannel { id: "c", archived: true })~"},
        {"MarkRead", ChatAction{ChatAction::MarkRead{"c", "u", -1}},
         R"~({"MarkRead":{"channel":"c","user":"u","count":-1}})~",
         R"~(MarkRead { channel: "c", user: "u", count: -1 })~"},
        {"SetAgentWork", ChatAction{ChatAction::SetAgentWork{"c", "m", busy_work(), "On it"}},
         R"~({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"doing","did":"read","about":"the file"},"since":5,"reasoning":{"route":"floor","why":"no model"},"trace":[{"id":"s1","sequence":1,"resource":"chat.message:m","label":"Read","outcome":{"outcome":"refused","why":"busy"}},{"resource":"r","label":"l","outcome":{"outcome":"no_change"}}]},"say":"On it"}})~",
         R"~(SetAgentWork { channel: "c", msg: "m", work: AgentWork { state: Doing { did: "read", about: "the file" }, since: 5, reasoning: Some(AgentReasoning { route: Floor, why: "no model" }), trace: [AgentStep { id: "s1", sequence: 1, resource: "chat.message:m", label: "Read", outcome: Refused { why: "busy" } }, AgentStep { id: "", sequence: 0, resource: "r", label: "l", outcome: NoChange }] }, say: Some("On it") })~"},
        {"SetAgentWork bare",
         ChatAction{ChatAction::SetAgentWork{
             "c", "m", AgentWork{AgentWorkState{AgentWorkState::Taken{}}, 0, {}, {}}, {}}},
         R"~({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"taken"},"since":0},"say":null}})~",
         R"~(SetAgentWork { channel: "c", msg: "m", work: AgentWork { state: Taken, since: 0, reasoning: None, trace: [] }, say: None })~"},
        {"JoinCall", ChatAction{ChatAction::JoinCall{"c_voice", "u_me"}},
         R"~({"JoinCall":{"channel":"c_voice","user":"u_me"}})~",
         R"~(JoinCall { channel: "c_voice", user: "u_me" })~"},
        {"LeaveCall", ChatAction{ChatAction::LeaveCall{"c_voice", "u_me"}},
         R"~({"LeaveCall":{"channel":"c_voice","user":"u_me"}})~",
         R"~(LeaveCall { channel: "c_voice", user: "u_me" })~"},
        {"SetCallState", ChatAction{ChatAction::SetCallState{"c", "u", true, false, true, false}},
         R"~({"SetCallState":{"channel":"c","user":"u","talking":true,"muted":false,"deafened":true,"audio_only":false}})~",
         R"~(SetCallState { channel: "c", user: "u", talking: true, muted: false, deafened: true, audio_only: false })~"},
        {"SetScreenShare", ChatAction{ChatAction::SetScreenShare{"c", "u", true}},
         R"~({"SetScreenShare":{"channel":"c","user":"u","sharing":true}})~",
         R"~(SetScreenShare { channel: "c", user: "u", sharing: true })~"},
        {"SetCallTicket", ChatAction{ChatAction::SetCallTicket{"c", "u", R"({"id":"x"})"}},
         R"~({"SetCallTicket":{"channel":"c","user":"u","ticket":"{\"id\":\"x\"}"}})~",
         R"~(SetCallTicket { channel: "c", user: "u", ticket: "{\"id\":\"x\"}" })~"},
        {"OpenWorkspace", ChatOperation{ChatOperation::OpenWorkspace{"ws_home"}},
         R"~({"OpenWorkspace":{"workspace":"ws_home"}})~",
         R"~(OpenWorkspace { workspace: "ws_home" })~"},
        {"OpenChannel", ChatOperation{ChatOperation::OpenChannel{"ws", "c"}},
         R"~({"OpenChannel":{"workspace":"ws","channel":"c"}})~",
         R"~(OpenChannel { workspace: "ws", channel: "c" })~"},
        {"OpenCategory", ChatOperation{ChatOperation::OpenCategory{"ws", "cat"}},
         R"~({"OpenCategory":{"workspace":"ws","category":"cat"}})~",
         R"~(OpenCategory { workspace: "ws", category: "cat" })~"},
        {"RevealMessage", ChatOperation{ChatOperation::RevealMessage{"ws", "c", "m", {}}},
         R"~({"RevealMessage":{"workspace":"ws","channel":"c","message":"m","parent":null}})~",
         R"~(RevealMessage { workspace: "ws", channel: "c", message: "m", parent: None })~"},
        {"RevealMessage in thread",
         ChatOperation{ChatOperation::RevealMessage{"ws", "c", "m", "p"}},
         R"~({"RevealMessage":{"workspace":"ws","channel":"c","message":"m","parent":"p"}})~",
         R"~(RevealMessage { workspace: "ws", channel: "c", message: "m", parent: Some("p") })~"},
        {"OpenPerson", ChatOperation{ChatOperation::OpenPerson{"u_alice"}},
         R"~({"OpenPerson":{"user":"u_alice"}})~", R"~(OpenPerson { user: "u_alice" })~"},
        {"ImportAttachment",
         ChatOperation{ChatOperation::ImportAttachment{"c", "/var/workspace/a b.png"}},
         R"~({"ImportAttachment":{"channel":"c","path":"/var/workspace/a b.png"}})~",
         R"~(ImportAttachment { channel: "c", path: "/var/workspace/a b.png" })~"},
    };
}

TEST(model_WireFormat, EveryVariantHasItsExactBytesBothWays) {
    // The temporary table lives until the loop ends, so the references to its rows stay valid.
    for (const WireRow& row : wire_rows()) {
        SCOPED_TRACE(row.name);
        // get_if gives null when the row holds an operation, and this chooses the branch.
        if (const auto* action = std::get_if<ChatAction>(&row.record)) {
            EXPECT_EQ(model::encode_json(*action), row.json);
            // Encoding twice must give the same bytes, so the output may not depend on anything
            // but the record.
            EXPECT_EQ(model::encode_json(*action), model::encode_json(*action));
            EXPECT_EQ(model::debug_text(*action), row.debug);
            const auto decoded = model::decode_chat_action(row.json);
            // Guards the dereference below; a failure here ends the test, and the rows after it
            // are not tried.
            ASSERT_TRUE(decoded.ok()) << decoded.message();
            EXPECT_EQ(*decoded, *action);
            // The JSON must open with the variant's name as its outer key. Offset 0 is the brace,
            // so the opening quote of the name is at 1, as in {"JoinCall":. The quotes on both
            // sides keep a name from matching as part of a longer one.
            EXPECT_EQ(
                row.json.find(std::string("\"") + std::string(model::variant_name(*action)) + "\""),
                1u);
        } else {
            // The variant has two alternatives, so once get_if has ruled out an action this get
            // finds the operation.
            const auto& operation = std::get<ChatOperation>(row.record);
            EXPECT_EQ(model::encode_json(operation), row.json);
            EXPECT_EQ(model::debug_text(operation), row.debug);
            const auto decoded = model::decode_chat_operation(row.json);
            ASSERT_TRUE(decoded.ok()) << decoded.message();
            EXPECT_EQ(*decoded, operation);
        }
    }
}

TEST(model_WireFormat, TableCoversEveryVariant) {
    // The size comes from the variant type and not from the table, so a newly added alternative
    // gets a slot of its own that stays false until a row uses it.
    std::vector<bool> actions(std::variant_size_v<decltype(ChatAction::value)>, false);
    std::vector<bool> operations(std::variant_size_v<decltype(ChatOperation::value)>, false);
    for (const WireRow& row : wire_rows()) {
        if (const auto* action = std::get_if<ChatAction>(&row.record)) {
            // Slots are marked by the alternative's index, so two rows for one variant, such as
            // the two for SendMessage, set the same slot and cannot hide one that has no row.
            actions[action->value.index()] = true;
        } else {
            operations[std::get<ChatOperation>(row.record).value.index()] = true;
        }
    }
    // Comparing whole vectors checks two things at once: that there are 22 alternatives and that
    // each has a row. Whoever adds an action must add its row and raise this number; the count of
    // 6 for operations below works the same way.
    EXPECT_EQ(actions, std::vector<bool>(22, true));
    EXPECT_EQ(operations, std::vector<bool>(6, true));
}

// Readers take the same record written with whitespace between tokens.
TEST(model_WireFormat, WhitespaceBetweenTokensIsAllowed) {
    for (const WireRow& row : wire_rows()) {
        SCOPED_TRACE(row.name);
        std::string spaced;
        // Tracks whether the current byte lies inside a string literal, where added whitespace
        // would change the value and not just the layout.
        bool in_string = false;
        for (std::size_t i = 0; i < row.json.size(); ++i) {
            const char c = row.json[i];
            // The byte is copied before anything is added, so the whitespace lands after the
            // token: {"id":"c"} becomes a brace, whitespace, "id", a colon, whitespace, "c" and
            // the closing brace.
            spaced += c;
            // A quote with a backslash in front is part of the string and does not toggle. In the
            // ticket row, {\"id\":\"x\"} therefore stays one string from its outer opening quote
            // to its outer closing one.
            if (c == '"' && (i == 0 || row.json[i - 1] != '\\')) in_string = !in_string;
            // This runs after the toggle, so it sees the state that holds behind the current byte.
            // The colon in "chat.message:m" and the braces in the ticket are inside strings and
            // get nothing, while each structural brace, bracket, colon or comma that opens or
            // separates is followed by a space, a newline, a tab and a space.
            if (!in_string && (c == '{' || c == ':' || c == ',' || c == '[')) spaced += " \n\t ";
        }
        // The outside of the record is padded too, which checks leading and trailing whitespace
        // and brings in the carriage return, the one JSON whitespace character the loop does not
        // add.
        spaced = "\r\n " + spaced + " \n";
        if (const auto* action = std::get_if<ChatAction>(&row.record)) {
            const auto decoded = model::decode_chat_action(spaced);
            ASSERT_TRUE(decoded.ok()) << decoded.message();
            // The result is compared with the record and not with text, because the added
            // whitespace is not kept when a record is written again.
            EXPECT_EQ(*decoded, *action);
        } else {
            const auto decoded = model::decode_chat_operation(spaced);
            ASSERT_TRUE(decoded.ok()) << decoded.message();
            EXPECT_EQ(*decoded, std::get<ChatOperation>(row.record));
        }
    }
}

}  // namespace
