/*
 * Checks the value types around actions: address encoding, context filling, the decoder registry,
 * error texts and the specs of a resource. Each test builds its own objects, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include "pelk_actions/context.hpp"
#include "pelk_actions/door.hpp"
#include "pelk_actions/registry.hpp"
#include "pelk_actions/resource.hpp"

namespace {

using namespace pelk_actions;
using door::ActionAddress;
using resource::ActionSpec;
using resource::Resource;

// Each address must come back unchanged after encode and decode. The rows cover empty parts, the
// separator # and the escape sign % inside a part, control bytes and an emoji.
TEST(actions_Address, EncodeIsReversibleForAnyBytes) {
    const ActionAddress rows[] = {
        {"chat.channel:c_1", "open"},
        {"chat.reaction:m_1:👍", "add"},
        {"", ""},
        {"a#b", "c#d"},
        {"100%", "%41"},
        {std::string("with\x1f"
                     "unit\x01sep\n",
                     14),
         "x\x7f"},
        {"chat.people", "open"},
    };
    for (const auto& address : rows) {
        SCOPED_TRACE(address.resource + " / " + address.action);
        std::string text = address.encode();
        // Control bytes from the input may appear in the encoded text only in escaped form.
        EXPECT_EQ(text.find('\x1f'), std::string::npos);
        EXPECT_EQ(text.find('\x01'), std::string::npos);
        EXPECT_EQ(ActionAddress::decode(text), address);
    }
    // An ordinary address stays readable: its dots, colon and underscore are not escaped, and a
    // single # joins the parts.
    EXPECT_EQ((ActionAddress{"chat.channel:c_1", "open"}).encode(), "chat.channel:c_1#open");
}

TEST(actions_Address, DecodeRefusesTextThatEncodeCannotProduce) {
    // The rows break different rules: a missing or second separator, escape digits that are not
    // hexadecimal, an escape cut short, an escaped letter that needs no escape (%41 is A) and a
    // raw line break. Refusing them leaves one valid text per address.
    for (const char* text : {"no separator", "a#b#c", "bad%zzescape#x", "short%4#x", "end%#x",
                             "plain%41#x", "ctl\n#x"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ActionAddress::decode(text), std::nullopt);
    }
}

TEST(actions_Context, EnrichedByFillsOnlyTheEmptyFields) {
    ActionContext given{"org.pelk.Chat", "", "Send message", std::nullopt, ""};
    ActionContext defaults{"other.app", "Chat", "default label",
                           ResourceRef{"chat.channel:c", "chat.channel", "c"}, "agent"};
    ActionContext want{"org.pelk.Chat", "Chat", "Send message",
                       ResourceRef{"chat.channel:c", "chat.channel", "c"}, "agent"};
    // The empty second field and the last two come from defaults, while "org.pelk.Chat" wins over
    // "other.app".
    EXPECT_EQ(given.enriched_by(defaults), want);
    // The other way round nothing changes, because defaults has no empty field to fill.
    EXPECT_EQ(defaults.enriched_by(given), defaults);
}

// Ignores the payload and fails with its own name as the type_id, so a test can tell which
// instance the registry asked.
class FixedDecoder : public ActionDecoder {
  public:
    explicit FixedDecoder(std::string name) : name_(std::move(name)) {}
    Result<std::unique_ptr<DocAction>> decode(std::span<const std::uint8_t>) const override {
        return ActionError::decode(name_, "not implemented here");
    }

  private:
    std::string name_;
};

TEST(actions_Registry, RegisteringAKindAgainReplacesItsDecoder) {
    ActionRegistry registry;
    auto first = std::make_shared<FixedDecoder>("first");
    // Watches the first decoder without keeping it alive.
    std::weak_ptr<FixedDecoder> first_alive = first;
    // The move gives the registry the last owning pointer. With a copy, first would keep the
    // decoder alive and the expired check below would fail.
    registry.insert("chat.action", std::move(first));
    registry.insert("chat.action", std::make_shared<FixedDecoder>("second"));
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_TRUE(first_alive.expired());  // the replaced decoder is released
    auto decoded = registry.decode(EncodedAction::from_text("chat.action", "{}"));
    ASSERT_FALSE(decoded.ok());
    // The name in the error proves that the second decoder answered.
    EXPECT_EQ(decoded.error().type_id, "second");

    auto unknown = registry.decode(EncodedAction::from_text("chat.other", "{}"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, ErrorKind::UnknownType);
    EXPECT_EQ(unknown.error().debug(), "UnknownType(\"chat.other\")");
}

TEST(actions_Errors, TheFiveKindsHaveDistinctDebugTexts) {
    // The encode row has quotes inside its message, so it also covers the escaping done for debug.
    const std::pair<ActionError, const char*> rows[] = {
        {ActionError::document("bad index"), "Document(\"bad index\")"},
        {ActionError::unknown_type("x.y"), "UnknownType(\"x.y\")"},
        {ActionError::decode("chat.action", "missing field `ts`"),
         "Decode { type_id: \"chat.action\", source: \"missing field `ts`\" }"},
        {ActionError::encode("invalid \"utf-8\""), "Encode(\"invalid \\\"utf-8\\\"\")"},
        {ActionError::refused("no"), "Refused(\"no\")"},
    };
    for (const auto& [error, want] : rows) {
        SCOPED_TRACE(want);
        EXPECT_EQ(error.debug(), want);
        EXPECT_FALSE(error.display().empty());
    }
}

TEST(actions_Spec, FixedAndTextSpecsProduceTheirPayloads) {
    auto fixed =
        ActionSpec::fixed("open", "Open", EncodedAction::from_text("chat.operation", "{}"));
    auto produced = fixed.produce({});
    ASSERT_TRUE(produced.ok());
    EXPECT_EQ(produced->payload_text(), "{}");
    EXPECT_FALSE(fixed.is_destructive);
    // The call changes the spec itself, and the second call must leave the flag set rather than
    // toggle it back.
    fixed.destructive().destructive();
    EXPECT_TRUE(fixed.is_destructive);

    // The handler echoes its text, so the payload shows exactly what the handler was given.
    auto spec = ActionSpec::text("post", "Post message", "Message", "type a message…",
                                 [](std::string_view text) -> Result<EncodedAction> {
                                     return EncodedAction::from_text("chat.action", text);
                                 });
    ASSERT_EQ(spec.params.size(), 1u);
    // This is the name the payload function looks up, so callers must store their text under it.
    EXPECT_EQ(spec.params[0].name, "value");
    ASSERT_TRUE(spec.text_prompt.has_value());
    EXPECT_EQ(spec.text_prompt->placeholder, "type a message…");

    params::ActionArgs args;
    args.set_text("value", "hello");
    EXPECT_EQ(spec.produce(args)->payload_text(), "hello");
    // A missing argument is empty text; a non-text argument is missing.
    EXPECT_EQ(spec.produce({})->payload_text(), "");
    params::ActionArgs number;
    // The name is right but the type is not, so the text lookup finds nothing and the handler gets
    // an empty view.
    number.values["value"] = std::int64_t{3};
    EXPECT_EQ(spec.produce(number)->payload_text(), "");

    // The spec is moved into the resource here and must not be used afterwards.
    auto tree = Resource("chat.workspace:w", "chat.workspace", "W")
                    .with_action(std::move(spec))
                    .with_child(Resource("chat.channel:c", "chat.channel", "# c"));
    ASSERT_NE(tree.find_action("post"), nullptr);
    EXPECT_EQ(tree.find_action("missing"), nullptr);
    EXPECT_EQ(tree.children.size(), 1u);
}

// A matching kind passes the operation through; another kind gives a Refused error instead of the
// operation.
TEST(actions_Spec, EnforceOperationTypeRefusesAnotherKind) {
    auto same = resource::enforce_operation_type(EncodedAction::from_text("chat.operation", "{}"),
                                                 "chat.operation");
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->kind, "chat.operation");
    auto other = resource::enforce_operation_type(EncodedAction::from_text("chat.action", "{}"),
                                                  "chat.operation");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().kind, ErrorKind::Refused);
}

}  // namespace
