/*
 * Checks the action specs that a resource offers: their texts, prompts, flags and the encoded
 * action they produce. A spec is built from ids or from a finished action, and calling its produce
 * with arguments gives a payload whose kind is either chat.action, for changes to the document, or
 * chat.operation. The first three tests look at specs as the builders return them. The last one
 * puts specs into a resource tree and runs mark_delete_actions_destructive over it, which fills in
 * flags that some builders leave unset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_encoding.hpp"
#include "actions/action_specs.hpp"
#include "actions/chat_action_builders.hpp"

namespace actions {
namespace {

using model::ChatAction;
using model::ChatOperation;
using pelk_actions::params::ActionArgs;
using pelk_actions::resource::OperationKind;
using pelk_actions::resource::Resource;

// chat_action_spec wraps an action that is already complete, so it sets both flags itself and
// needs no later marking. Archiving hides behind no warning flag: of the five actions here, the
// three deletes are destructive, while archive channel and mark read are not.
TEST(actions_Specs, DocumentActionSpecsCarryTheirActionAndOnlyDeletesAreDestructive) {
    struct Row {
        std::string name;
        ChatAction action;
        bool destructive;
    };
    const std::vector<Row> rows = {
        {"delete message", build::delete_message("c_1", "m_1"), true},
        {"delete category", build::delete_category("cat_1"), true},
        {"delete channel", build::delete_channel("c_1"), true},
        {"archive channel", build::archive_channel("c_1", true), false},
        {"mark read", build::mark_read("c_1", "u_1", 2), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto spec = chat_action_spec("some-id", "Some label", row.action);
        EXPECT_EQ(spec.id, "some-id");
        EXPECT_EQ(spec.label, "Some label");
        // The action already holds its values, so the spec asks the user for nothing, and produce
        // is called below with empty arguments.
        EXPECT_TRUE(spec.params.empty());
        EXPECT_FALSE(spec.text_prompt.has_value());
        EXPECT_EQ(spec.operation, OperationKind::None);
        EXPECT_TRUE(spec.document_action);
        EXPECT_EQ(spec.is_destructive, row.destructive);
        auto produced = spec.produce(ActionArgs{});
        ASSERT_TRUE(produced.ok());
        EXPECT_EQ(produced->kind, "chat.action");
        // Decodes the payload and compares whole actions, so a field lost or swapped in the
        // encoding fails here even though the kind is right.
        auto decoded = model::decode_chat_action(produced->payload_text());
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(decoded.value(), row.action);
    }
}

// An operation such as opening a channel leaves the document alone, so its spec is a View and its
// payload goes out under chat.operation instead of chat.action.
TEST(actions_Specs, OperationSpecsAreViewsWithoutTheDocumentFlag) {
    ChatOperation open{ChatOperation::OpenChannel{"ws_1", "c_1"}};
    auto spec = chat_operation_spec("open", "Open", open);
    EXPECT_EQ(spec.operation, OperationKind::View);
    EXPECT_FALSE(spec.document_action);
    EXPECT_FALSE(spec.is_destructive);
    auto produced = spec.produce(ActionArgs{});
    ASSERT_TRUE(produced.ok());
    // Compared with the encoder first and then with literal text below. The literal catches a
    // change in the encoder itself, which would alter both sides of this line alike.
    EXPECT_EQ(*produced, encode_chat_operation(open));
    EXPECT_EQ(produced->kind, "chat.operation");
    EXPECT_EQ(produced->payload_text(), R"({"OpenChannel":{"workspace":"ws_1","channel":"c_1"}})");
}

TEST(actions_Specs, ParameterisedSpecsShowTheirPromptAndPayloadKind) {
    // A spec and what it should show. The text member lists id, label, parameter label and
    // placeholder in that order. The same parameter label is expected in two places, on the
    // parameter and on the text prompt.
    struct Row {
        std::string name;
        pelk_actions::resource::ActionSpec spec;
        PromptText text;
        OperationKind operation;
        std::string payload_kind;
    };
    // Attach is the one row with OperationKind::Effect and a chat.operation payload; the others
    // produce document actions and have no operation. Both rename specs use the id "rename", so an
    // id tells actions apart within one resource and not across the application.
    const std::vector<Row> rows = {
        {"post",
         post_spec({}, "c_1", "u_me"),
         {"post", "Post message", "Message", "type a message…"},
         OperationKind::None,
         "chat.action"},
        {"attach",
         attach_spec("c_1"),
         {"attach", "Attach file", "File path", "/var/workspace/report.pdf"},
         OperationKind::Effect,
         "chat.operation"},
        {"rename channel",
         rename_channel_spec("c_1"),
         {"rename", "Rename channel", "Name", "channel name…"},
         OperationKind::None,
         "chat.action"},
        {"edit",
         edit_message_spec("c_1", "m_1"),
         {"edit", "Edit message", "Message", "new text…"},
         OperationKind::None,
         "chat.action"},
        {"react",
         react_spec("c_1", "m_1", "u_me"),
         {"react", "Add reaction", "Emoji", "👍"},
         OperationKind::None,
         "chat.action"},
        {"rename category",
         rename_category_spec("cat_1"),
         {"rename", "Rename category", "Name", "category name…"},
         OperationKind::None,
         "chat.action"},
        {"new channel",
         new_channel_spec("ws_1"),
         {"new-channel", "New channel", "Name", "channel name…"},
         OperationKind::None,
         "chat.action"},
        {"new category",
         new_category_spec("ws_1"),
         {"new-category", "New category", "Name", "category name…"},
         OperationKind::None,
         "chat.action"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.spec.id, row.text.id);
        EXPECT_EQ(row.spec.label, row.text.label);
        // Stops here when the count is wrong, because the next lines index the first parameter.
        ASSERT_EQ(row.spec.params.size(), 1u);
        EXPECT_EQ(row.spec.params[0].name, "value");
        EXPECT_EQ(row.spec.params[0].label, row.text.param_label);
        ASSERT_TRUE(row.spec.text_prompt.has_value());
        EXPECT_EQ(row.spec.text_prompt->label, row.text.param_label);
        EXPECT_EQ(row.spec.text_prompt->placeholder, row.text.placeholder);
        EXPECT_EQ(row.spec.operation, row.operation);
        // The flag comes with the finished resource, not with the action spec.
        EXPECT_FALSE(row.spec.document_action);
        EXPECT_FALSE(row.spec.is_destructive);
        // The argument name must equal the parameter name checked above, "value", as that is how
        // the typed text reaches the spec.
        auto produced = row.spec.produce(ActionArgs{}.set_text("value", "x"));
        ASSERT_TRUE(produced.ok()) << produced.error().debug();
        EXPECT_EQ(produced->kind, row.payload_kind);
    }
}

// The texts are an optional last argument. Without it rename_channel_spec shows "rename" and
// "Rename channel", as in the table above; with it all four texts come from the caller.
TEST(actions_Specs, ACallerMayShowOtherPromptTexts) {
    auto spec = rename_channel_spec("c_1", {"retitle", "Retitle", "Title", "title…"});
    EXPECT_EQ(spec.id, "retitle");
    EXPECT_EQ(spec.label, "Retitle");
    EXPECT_EQ(spec.text_prompt->label, "Title");
    EXPECT_EQ(spec.text_prompt->placeholder, "title…");
}

// In spite of its name, mark_delete_actions_destructive also sets document_action. The post and
// edit specs start without that flag, as the table test shows, and have it after the call, while
// open and attach, which carry operations, stay without it.
TEST(actions_Specs, FinishingAResourceFlagsItsDocumentActionsDownTheTree) {
    ChatOperation open{ChatOperation::OpenChannel{"ws_1", "c_1"}};
    // A plain "delete" made outside chat_action_spec has neither flag yet.
    auto plain_delete = pelk_actions::resource::ActionSpec::fixed(
        "delete", "Delete message", encode_chat_action(build::delete_message("c_1", "m_1")));
    Resource message = Resource("chat.message:m_1", "chat.message", "Message")
                           .with_action(edit_message_spec("c_1", "m_1"))
                           .with_action(std::move(plain_delete));
    // The message sits two levels below the root, inside a chat.messages resource that has no
    // actions of its own, so the marking must go on through such a node to reach it.
    Resource root =
        Resource("chat.channel:c_1", "chat.channel", "general")
            .with_action(chat_operation_spec("open", "Open", open))
            .with_action(post_spec({}, "c_1", "u_me"))
            .with_action(attach_spec("c_1"))
            .with_action(
                chat_action_spec("archive", "Archive", build::archive_channel("c_1", true)))
            .with_child(
                Resource("chat.messages:c_1", "chat.messages", "Messages").with_child(message));

    // The second pass starts from flags that are already set and must end with the same ones, so a
    // tree may be marked again without harm.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first pass" : "again: marking is idempotent");
        mark_delete_actions_destructive(root);
        const auto* opened = root.find_action("open");
        EXPECT_FALSE(opened->document_action);
        EXPECT_FALSE(opened->is_destructive);
        const auto* post = root.find_action("post");
        EXPECT_TRUE(post->document_action);
        EXPECT_FALSE(post->is_destructive);
        const auto* attach = root.find_action("attach");
        EXPECT_FALSE(attach->document_action);
        EXPECT_FALSE(attach->is_destructive);
        const auto* archive = root.find_action("archive");
        EXPECT_TRUE(archive->document_action);
        EXPECT_FALSE(archive->is_destructive);

        // First child of the root is the message list, and its first child is the message.
        const Resource& nested = root.children.at(0).children.at(0);
        EXPECT_TRUE(nested.find_action("edit")->document_action);
        EXPECT_FALSE(nested.find_action("edit")->is_destructive);
        EXPECT_TRUE(nested.find_action("delete")->document_action);
        // Built with ActionSpec::fixed, this spec got its destructive flag from the marking alone.
        EXPECT_TRUE(nested.find_action("delete")->is_destructive);
    }
}

}  // namespace
}  // namespace actions
