/*
 * Follows a chat action from payload bytes to a change in the document. decode_chat_action turns
 * bytes into a document action or into a Decode error, and the registry does the same after
 * finding the decoder by the kind of the encoded action. A decoded action can be applied directly,
 * or sent through the executor with its encoded form, a transport and an author. The tests cover
 * good and malformed payloads, registering a decoder twice or under another kind, and a message
 * that the document refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_encoding.hpp"
#include "actions/chat_action_builders.hpp"
#include "actions/chat_action_decoder.hpp"
#include "actions/chat_doc_action.hpp"
#include "doc/readers.hpp"
#include "doc/seed.hpp"
#include "pelk_actions/executor.hpp"

namespace actions {
namespace {

using model::ChatAction;
using pelk_actions::EncodedAction;
using pelk_actions::ErrorKind;

// Copies the characters as raw bytes without checking the encoding, which lets a row below pass
// text that is not UTF-8.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The author passed to both dispatch_by calls.
const std::vector<std::uint8_t> kAuthor = {7, 7, 7};

// A new document for each test that needs one, so changes do not leak between tests. The seed is
// committed before the document is returned, so it is not left pending when a test begins its own
// work.
crdt::Document seeded() {
    crdt::Document doc;
    doc::seed_minimal(doc, "u_me", "You", "YO");
    doc.commit();
    return doc;
}

TEST(actions_Decoder, AValidPayloadAppliesToTheDocument) {
    auto action = build::create_channel("ws_home", "", "c_new", "design", model::ChannelKind::Text);
    auto decoded = decode_chat_action(encode_chat_action(action).payload);
    ASSERT_TRUE(decoded.ok()) << decoded.error().debug();
    // Refers to the object held by decoded, so decoded has to outlive it.
    const auto& doc_action = *decoded.value();
    EXPECT_EQ(doc_action.debug_text(), model::debug_text(action));
    EXPECT_FALSE(doc_action.local_only());
    // The decoder returns the general document action type; the cast shows that the object behind
    // it is a ChatDocAction and gives access to the typed action for comparison.
    const auto* typed = dynamic_cast<const ChatDocAction*>(&doc_action);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->action(), action);

    crdt::Document doc = seeded();
    ASSERT_TRUE(doc_action.apply(doc).ok());
    auto channel = doc::read_channel(doc, "c_new");
    ASSERT_TRUE(channel.has_value());
    EXPECT_EQ(channel->name, "design");
    EXPECT_EQ(channel->workspace, "ws_home");
}

// In the array form the values go by position in field order, so "c_lounge" becomes the channel
// and "u_agent" the user. Reading back the voice member proves that they were not swapped.
TEST(actions_Decoder, AcceptsTheArrayFormAndSpacesAsAnAgentMightSendThem) {
    auto decoded = decode_chat_action(bytes(R"( { "JoinCall" : [ "c_lounge", "u_agent" ] } )"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().debug();
    crdt::Document doc = seeded();
    ASSERT_TRUE(decoded.value()->apply(doc).ok());
    EXPECT_TRUE(doc::read_voice_member(doc, "c_lounge", "u_agent").has_value());
}

// Malformed input must come back as an error value that names the kind, so a caller can tell which
// decoder refused it. An unknown variant, a missing field and a repeated field are each named in
// the message; a repeated field is refused and not settled by taking the last value.
TEST(actions_Decoder, MalformedPayloadsAreDecodeErrorsOfTheKind) {
    struct Row {
        std::string name;
        std::string payload;
        std::string message_part;  // what the reader's error says
    };
    const std::vector<Row> rows = {
        {"not an action", R"({"Explode":{}})", "unknown variant `Explode`"},
        {"a missing field", R"({"EditMessage":{"channel":"c","id":"m","text":"t"}})",
         "missing field `ts`"},
        {"a duplicate field", R"({"RenameChannel":{"id":"c","name":"a","name":"b"}})",
         "duplicate field `name`"},
        {"cut short", R"({"JoinCall":{"channel":"c")", ""},
        {"empty", "", ""},
        {"trailing bytes", R"({"DeleteChannel":{"id":"c"}} x)", ""},
        {"not UTF-8", "{\"RenameChannel\":{\"id\":\"c\",\"name\":\"\xFF\"}}", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto decoded = decode_chat_action(bytes(row.payload));
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error().kind, ErrorKind::Decode);
        EXPECT_EQ(decoded.error().type_id, "chat.action");
        EXPECT_FALSE(decoded.error().message.empty());
        EXPECT_NE(decoded.error().message.find(row.message_part), std::string::npos)
            << decoded.error().message;
    }
}

// Registering a kind again replaces its decoder: the size stays 1, and the new decoder still
// works.
TEST(actions_Decoder, RegisteringAgainLeavesOneDecoder) {
    pelk_actions::ActionRegistry registry;
    register_chat_action_kind(registry);
    // Keeps the first decoder alive past its replacement. Without this the second one could be
    // given the same address and the inequality below would prove nothing.
    auto first = registry.find("chat.action");
    register_chat_action_kind(registry);
    EXPECT_EQ(registry.size(), 1u);
    auto second = registry.find("chat.action");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // A count of 1 means that the local variable is the last owner.
    EXPECT_EQ(first.use_count(), 1) << "the replaced decoder is released by the registry";

    auto decoded = registry.decode(encode_chat_action(build::delete_channel("c_general")));
    ASSERT_TRUE(decoded.ok()) << decoded.error().debug();
    EXPECT_EQ(decoded.value()->debug_text(), R"(DeleteChannel { id: "c_general" })");
}

// The kind given at registration is the key for lookup and also the type_id in errors. Registering
// chat.action.v2 does not add chat.action.
TEST(actions_Decoder, ADecoderReportsTheKindItWasRegisteredUnder) {
    pelk_actions::ActionRegistry registry;
    register_typed_action(registry, "chat.action.v2");
    auto decoded = registry.decode(EncodedAction::from_text("chat.action.v2", "{}"));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().kind, ErrorKind::Decode);
    EXPECT_EQ(decoded.error().type_id, "chat.action.v2");
    EXPECT_EQ(registry.find("chat.action"), nullptr);
}

// Decoding checks the form of a payload, not whether its channel exists, so this action decodes
// well and is turned down later. Dispatch still returns ok: a refusal is a normal outcome to the
// caller, and equal heads show that nothing was written.
TEST(actions_Decoder, ARefusedMessageRunsThroughTheExecutorAndChangesNothing) {
    crdt::Document doc = seeded();
    // Taken before dispatch, as the comparison needs the state from before the attempt.
    auto heads = doc.heads();
    // The channel does not exist, so the document's checks refuse the message.
    auto action = build::send_message("c_missing", "m_0123456789abcdef0123456789abcdef", "u_me", 1,
                                      "hi", std::nullopt, std::nullopt, {});
    auto encoded = encode_chat_action(action);
    auto decoded = decode_chat_action(encoded.payload);
    ASSERT_TRUE(decoded.ok());
    pelk_actions::LocalTransport transport;
    auto result =
        pelk_actions::executor::dispatch_by(doc, *decoded.value(), encoded, transport, kAuthor);
    ASSERT_TRUE(result.ok()) << result.error().debug();
    EXPECT_EQ(doc.heads(), heads);
    EXPECT_TRUE(doc::read_messages(doc, "c_missing").empty());
}

// encode_payload must give the same text as encode_chat_action, so both routes put the same bytes
// on the wire. The second half sends a message to a channel that exists, the counterpart of the
// refused one above.
TEST(actions_Decoder, TheDocumentActionWritesItsOwnPayload) {
    auto action = build::mark_read("c_general", "u_me", -1);
    ChatDocAction doc_action(action);
    auto payload = doc_action.encode_payload();
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload.value(), std::string(encode_chat_action(action).payload_text()));

    crdt::Document doc = seeded();
    pelk_actions::LocalTransport transport;
    auto sent = build::send_message("c_general", "m_0123456789abcdef0123456789abcdef", "u_me", 1,
                                    "hi", std::nullopt, std::nullopt, {});
    ASSERT_TRUE(pelk_actions::executor::dispatch_by(doc, ChatDocAction(sent),
                                                    encode_chat_action(sent), transport, kAuthor)
                    .ok());
    auto messages = doc::read_messages(doc, "c_general");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "hi");
    // One accepted action is handed to the transport once, under the kind it was encoded with.
    ASSERT_EQ(transport.replicated().size(), 1u);
    EXPECT_EQ(transport.replicated()[0].action.kind, "chat.action");
}

}  // namespace
}  // namespace actions
