// Running "chat.operation": what each operation does to the selection, and the refusals that
// leave it untouched.

#include <gtest/gtest.h>

#include "actions/action_encoding.hpp"
#include "resources_fixture.hpp"

namespace resources_test {
namespace {

using model::ChatOperation;
using pelk_ui::widget::OperationOutcome;

// Everything an operation may change.
struct Selection {
    // The tests and selection_of fill this struct by position. A field added or moved here must be
    // moved in each braced list below too, and two swapped neighbours of the same type would still
    // compile.
    std::string workspace;
    std::string channel;
    bool inbox_mode;
    std::optional<std::string> thread_parent;
    std::optional<std::string> revealed;
    bool reveal_pending;
    std::optional<std::string> focused_person;
    bool thread_composer_focused;
    bool stick_to_latest;
    double scroll;
    double content_height;
    // Empty means the user's choice is not overridden; the tests expect true after a person or a
    // thread has been opened.
    std::optional<bool> details_override;
    // The doubles are compared exactly, which works because the tests only use whole values such
    // as 55 and 120 that are stored and read back.
    bool operator==(const Selection&) const = default;
};

// Copies the values out, so a snapshot taken before an operation keeps the old state while the app
// changes. Comparing two snapshots then shows a change in any of the twelve fields at once.
Selection selection_of(const app::ChatApp& chat) {
    return {chat.current_workspace,
            chat.current_channel,
            chat.inbox_mode,
            chat.thread_parent,
            chat.revealed_message,
            chat.reveal_pending,
            chat.focused_person,
            chat.thread_composer_focused,
            chat.stick_to_latest,
            chat.conversation_scroll,
            chat.conversation_content_height,
            chat.details_toggle.user_override};
}

// Some view state that every reset puts back, so a test sees the reset happen.
void stir(app::ChatApp& chat) {
    // Each value here is the opposite of, or differs from, what a reset leaves: 120 against a
    // scroll of 0, false against a stick_to_latest of true. The thread is not set because the seed
    // already has one open.
    chat.inbox_mode = true;
    chat.revealed_message = "m_open";
    chat.reveal_pending = true;
    chat.focused_person = "u_ezra";
    chat.thread_composer_focused = true;
    chat.stick_to_latest = false;
    chat.conversation_scroll = 120;
    chat.conversation_content_height = 900;
}

// Sends the operation through its encoded form, so each call also covers encoding and decoding.
// The kind is a separate argument because the executor judges it together with the payload, and a
// test can pair them wrongly on purpose.
OperationOutcome run(DemoChat& chat, OperationKind kind, const ChatOperation& operation) {
    return chat.app().execute_operation(kind, actions::encode_chat_operation(operation),
                                        chat.doc());
}

// Runs each navigation on a stirred chat and compares the whole selection, so a field the reset
// forgets fails the row even if the right channel was opened.
TEST(resources_Operations, OpenWorkspaceChannelAndCategoryResetTheView) {
    struct Row {
        std::string name;
        ChatOperation operation;
        std::string workspace;
        std::string channel;
    };
    // An empty channel is a valid result: opening a workspace selects none, and a category holding
    // only voice channels is still handled but has no text channel to offer.
    const std::vector<Row> rows = {
        {"workspace", {ChatOperation::OpenWorkspace{"ws_pelk"}}, "ws_pelk", ""},
        {"channel of another workspace",
         {ChatOperation::OpenChannel{"ws_pelk", "c_kernel"}},
         "ws_pelk",
         "c_kernel"},
        {"category: its first text channel",
         {ChatOperation::OpenCategory{"ws_acme", "cat_acme_main"}},
         "ws_acme",
         "c_general"},
        {"category of voice channels only",
         {ChatOperation::OpenCategory{"ws_acme", "cat_acme_voice"}},
         "ws_acme",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new chat for each row keeps the channel and view state of one row from leaking into
        // the next.
        DemoChat chat;
        stir(chat.app());
        ASSERT_EQ(run(chat, OperationKind::View, row.operation), OperationOutcome::handled());
        // Only workspace and channel vary by row. The rest is the common reset: no inbox, thread,
        // reveal, person or override, sticking to the latest message, with scroll and content
        // height at 0.
        Selection expected{row.workspace,
                           row.channel,
                           false,
                           std::nullopt,
                           std::nullopt,
                           false,
                           std::nullopt,
                           false,
                           true,
                           0,
                           0,
                           std::nullopt};
        EXPECT_EQ(selection_of(chat.app()), expected);
    }
}

// Builds a category whose channels have the orders 2, 0, 0 and 0, so the choice depends on the
// order value, on the channel kind and on how a tie is settled.
TEST(resources_Operations, OpenCategoryTakesTheFirstOfTheSmallestOrderArchivedOrNot) {
    DemoChat chat;
    doc::put_category(chat.doc(), "cat_new", "ws_jam", "New", 5);
    // Written first but with order 2, so taking the first channel written would give c_z2 and fail
    // the test.
    doc::put_channel(chat.doc(), "c_z2", "ws_jam", "cat_new", "two", "", model::ChannelKind::Text,
                     2);
    doc::put_channel(chat.doc(), "c_y0", "ws_jam", "cat_new", "zero-a", "",
                     model::ChannelKind::Text, 0);
    doc::put_channel(chat.doc(), "c_z0", "ws_jam", "cat_new", "zero-b", "",
                     model::ChannelKind::Text, 0);
    // The voice channel shares order 0 and has the lowest id of the three that do, yet it must not
    // be chosen.
    doc::put_channel(chat.doc(), "c_v", "ws_jam", "cat_new", "voice", "", model::ChannelKind::Voice,
                     0);
    // Archives the channel that is expected to win. If archived channels were skipped, the answer
    // would become c_z0.
    doc::archive_channel(chat.doc(), "c_y0", true);
    chat.doc().commit();
    chat.frame();
    ASSERT_EQ(run(chat, OperationKind::View, {ChatOperation::OpenCategory{"ws_jam", "cat_new"}}),
              OperationOutcome::handled());
    EXPECT_EQ(chat.app().current_workspace, "ws_jam");
    EXPECT_EQ(chat.app().current_channel, "c_y0");
}

// Covers a reveal with a thread parent, one of a message that does not exist, and one without a
// parent. The steps share one chat, so each starts from what the step before left.
TEST(resources_Operations, RevealMessageOpensOrClosesItsThread) {
    DemoChat chat;
    std::string reply;
    // The id of the reply is read from the document, not written here. The loop keeps the last
    // message that has a parent, and the reveal below expects that parent to be m_concept.
    for (const auto& m : doc::read_messages(chat.doc(), "c_crit")) {
        if (m.parent) reply = m.id;
    }
    ASSERT_FALSE(reply.empty());

    // The seed starts with this very thread open, so it is closed first; otherwise the check could
    // pass without the operation opening anything.
    chat.app().thread_parent.reset();
    // A mark that must survive: unlike opening a channel, a reveal leaves the scroll where it is,
    // so 55 is expected again below.
    chat.app().conversation_scroll = 55;
    ASSERT_EQ(
        run(chat, OperationKind::View,
            {ChatOperation::RevealMessage{"ws_acme", "c_crit", reply, std::string("m_concept")}}),
        OperationOutcome::handled());
    // With a parent given, the thread is open with its composer focused and the details override
    // is true. The reveal is still pending and stick_to_latest is false, as no frame has run since
    // the operation.
    EXPECT_EQ(selection_of(chat.app()),
              (Selection{"ws_acme", "c_crit", false, std::string("m_concept"), reply, true,
                         std::nullopt, true, false, 55, 0, true}));

    // Clears the true left by the first reveal, so the last check can tell that a reveal without a
    // parent does not set it again.
    chat.app().details_toggle.user_override.reset();
    ASSERT_EQ(run(chat, OperationKind::View,
                  {ChatOperation::RevealMessage{"ws_acme", "c_general", "m_nope", {}}}),
              OperationOutcome::failed("message no longer exists"));
    // The empty last member means no thread parent, which closes the thread opened by the first
    // reveal.
    ASSERT_EQ(run(chat, OperationKind::View,
                  {ChatOperation::RevealMessage{"ws_acme", "c_crit", "m_open", {}}}),
              OperationOutcome::handled());
    EXPECT_EQ(chat.app().thread_parent, std::nullopt);
    EXPECT_EQ(chat.app().revealed_message, std::optional<std::string>("m_open"));
    EXPECT_FALSE(chat.app().thread_composer_focused);
    EXPECT_EQ(chat.app().details_toggle.user_override, std::nullopt);
}

// Opens first a person listed in the current workspace, then one who is not, since only the second
// case has to move to another conversation.
TEST(resources_Operations, OpenPersonFocusesAndFindsWhereAnOutsiderTookPart) {
    DemoChat chat;
    // Someone among this workspace's people: the conversation stays.
    stir(chat.app());
    ASSERT_EQ(run(chat, OperationKind::View, {ChatOperation::OpenPerson{"u_nora"}}),
              OperationOutcome::handled());
    // The fields are checked one by one because this operation resets only some of them; the
    // stirred values make the reset ones and the kept ones distinguishable.
    Selection listed = selection_of(chat.app());
    EXPECT_EQ(listed.workspace, "ws_acme");
    EXPECT_EQ(listed.channel, "c_crit");
    EXPECT_EQ(listed.focused_person, std::optional<std::string>("u_nora"));
    EXPECT_EQ(listed.details_override, std::optional<bool>(true));
    EXPECT_FALSE(listed.inbox_mode);
    EXPECT_FALSE(listed.thread_parent);
    EXPECT_FALSE(listed.revealed);
    EXPECT_FALSE(listed.thread_composer_focused);
    // Scroll, stick and reveal pending are left as they were.
    EXPECT_TRUE(listed.reveal_pending);
    EXPECT_FALSE(listed.stick_to_latest);
    EXPECT_EQ(listed.scroll, 120);

    // From the empty jam workspace, Felix is an outsider: the first channel in list order where
    // he wrote or reacted is design-crit (general, of a lower order, has nothing of his).
    ASSERT_EQ(run(chat, OperationKind::View, {ChatOperation::OpenChannel{"ws_jam", "c_ideas"}}),
              OperationOutcome::handled());
    chat.frame();
    ASSERT_EQ(run(chat, OperationKind::View, {ChatOperation::OpenPerson{"u_felix"}}),
              OperationOutcome::handled());
    // The chat was moved to ws_jam just before, so ws_acme and c_crit can only come from the
    // search for the person's activity.
    EXPECT_EQ(chat.app().current_workspace, "ws_acme");
    EXPECT_EQ(chat.app().current_channel, "c_crit");
    EXPECT_EQ(chat.app().focused_person, std::optional<std::string>("u_felix"));
}

// Each row is refused for its own reason and must leave the stirred selection as it was. Several
// rows are wrong in more than one way, which fixes the order of the checks.
TEST(resources_Operations, RefusalsLeaveTheSelectionAlone) {
    struct Row {
        std::string name;
        OperationKind kind;
        // Kept in encoded form because the first row needs a payload kind that
        // encode_chat_operation would not give it.
        pelk_actions::EncodedAction operation;
        OperationOutcome outcome;
    };
    auto op = [](const ChatOperation& operation) {
        return actions::encode_chat_operation(operation);
    };
    // Two kinds of refusal are told apart: not_ours for a foreign payload or for navigation of
    // kind None, and failed with a message otherwise. For imports the order is kind, path,
    // channel: c_gone with an empty path fails on the kind as View and on the path as Effect, and
    // only with "/tmp/x" does the missing channel show.
    const std::vector<Row> rows = {
        {"another payload kind", OperationKind::View,
         pelk_actions::EncodedAction::from_text("chat.action",
                                                R"({"OpenWorkspace":{"workspace":"ws_pelk"}})"),
         OperationOutcome::not_ours()},
        {"navigation of kind none", OperationKind::None,
         op({ChatOperation::OpenWorkspace{"ws_pelk"}}), OperationOutcome::not_ours()},
        {"navigation as an effect", OperationKind::Effect,
         op({ChatOperation::OpenWorkspace{"ws_pelk"}}),
         OperationOutcome::failed("Chat navigation requires a View operation")},
        {"unknown workspace", OperationKind::View, op({ChatOperation::OpenWorkspace{"ws_gone"}}),
         OperationOutcome::failed("workspace no longer exists")},
        {"channel under another workspace", OperationKind::View,
         op({ChatOperation::OpenChannel{"ws_pelk", "c_crit"}}),
         OperationOutcome::failed("conversation no longer exists")},
        {"category under another workspace", OperationKind::View,
         op({ChatOperation::OpenCategory{"ws_pelk", "cat_acme_main"}}),
         OperationOutcome::failed("category no longer exists")},
        {"reveal in a missing channel", OperationKind::View,
         op({ChatOperation::RevealMessage{"ws_acme", "c_gone", "m_open", {}}}),
         OperationOutcome::failed("conversation no longer exists")},
        {"reveal a message of another channel", OperationKind::View,
         op({ChatOperation::RevealMessage{"ws_acme", "c_general", "m_open", {}}}),
         OperationOutcome::failed("message no longer exists")},
        {"unknown person", OperationKind::View, op({ChatOperation::OpenPerson{"u_gone"}}),
         OperationOutcome::failed("person no longer exists")},
        {"import as navigation, checked before anything else", OperationKind::View,
         op({ChatOperation::ImportAttachment{"c_gone", ""}}),
         OperationOutcome::failed("attachment import requires an Effect operation")},
        {"import of kind none", OperationKind::None,
         op({ChatOperation::ImportAttachment{"c_crit", "/tmp/x"}}),
         OperationOutcome::failed("attachment import requires an Effect operation")},
        {"import of an empty path", OperationKind::Effect,
         op({ChatOperation::ImportAttachment{"c_gone", ""}}),
         OperationOutcome::failed("attachment path is empty")},
        {"import into a missing channel", OperationKind::Effect,
         op({ChatOperation::ImportAttachment{"c_gone", "/tmp/x"}}),
         OperationOutcome::failed("conversation no longer exists")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DemoChat chat;
        stir(chat.app());
        // Taken after stir, so a refusal that had already begun to reset the view would be seen.
        const Selection before = selection_of(chat.app());
        EXPECT_EQ(chat.app().execute_operation(row.kind, row.operation, chat.doc()), row.outcome);
        EXPECT_EQ(selection_of(chat.app()), before);
    }
}

// Checks that an accepted import is only recorded as pending, that a second one is refused
// meanwhile, and that a read-only user cannot start one.
TEST(resources_Operations, ImportHandsTheFileToTheImporterOneAtATime) {
    DemoChat chat;
    // The path names a file that is not expected to exist. The operation is still handled, because
    // the outcome reports that the import was accepted, not that the file was read.
    const auto import = actions::encode_chat_operation(
        {ChatOperation::ImportAttachment{"c_general", "/var/workspace/no-such-report.pdf"}});
    const Selection before = selection_of(chat.app());
    EXPECT_EQ(chat.app().execute_operation(OperationKind::Effect, import, chat.doc()),
              OperationOutcome::handled());
    // Must stop the test when empty, since the next lines dereference it.
    ASSERT_TRUE(chat.app().pending_import);
    EXPECT_EQ(chat.app().pending_import->channel, "c_general");
    // The operation carries only a channel and a path; the author is the local user of the seed.
    EXPECT_EQ(chat.app().pending_import->author, "u_me");
    EXPECT_EQ(selection_of(chat.app()), before) << "an import navigates nowhere";
    // The same payload is refused now because the first import is still pending; no frame has run
    // in between.
    EXPECT_EQ(chat.app().execute_operation(OperationKind::Effect, import, chat.doc()),
              OperationOutcome::failed("attachment import was not accepted"));

    DemoChat reader;
    // The permissions are set before the frame, so the app has run once under them when the import
    // arrives.
    reader.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    reader.frame();
    EXPECT_EQ(reader.app().execute_operation(OperationKind::Effect, import, reader.doc()),
              OperationOutcome::failed("attachment import was not accepted"));
    // The message is the same as for a busy importer, so this check is what shows that nothing was
    // started.
    EXPECT_FALSE(reader.app().pending_import);
}

// Feeds broken payloads under the right kind, so the failure has to come from reading the JSON and
// not from the payload being taken for someone else's.
TEST(resources_Operations, MalformedPayloadIsAnErrorWithTheReadersMessage) {
    DemoChat chat;
    const Selection before = selection_of(chat.app());
    // In turn: JSON that is cut off, a known operation without its field, an unknown operation,
    // and an array where an object is expected.
    for (std::string_view json :
         {"{", R"({"OpenWorkspace":{}})", R"({"Teleport":{"to":"x"}})", "[]"}) {
        SCOPED_TRACE(std::string(json));
        auto outcome = chat.app().execute_operation(
            OperationKind::View, pelk_actions::EncodedAction::from_text("chat.operation", json),
            chat.doc());
        EXPECT_EQ(outcome.status, OperationOutcome::Status::Failed);
        // Compared with the decoder's own message, so its wording can change without touching this
        // test. The next check keeps two empty messages from counting as a match.
        EXPECT_EQ(outcome.error, model::decode_chat_operation(json).message());
        EXPECT_FALSE(outcome.error.empty());
    }
    EXPECT_EQ(selection_of(chat.app()), before);
}

// Follows the path of a real click: find a spec in the tree, let it produce its payload, and
// execute that under the kind the spec itself names.
TEST(resources_Operations, SpecsOfTheTreeRunThroughTheExecutor) {
    DemoChat chat;
    auto tree = chat.app().action_resources(chat.doc());
    // Taken by position: the second workspace of the tree has to be the one holding c_kernel, as
    // child searches direct children only and gives null otherwise.
    const Resource& pelk = tree[1];
    // Refers into the tree, which therefore has to outlive it.
    const ActionSpec& open = *child(pelk, "chat.channel:c_kernel")->find_action("open");
    auto encoded = open.produce({});
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(chat.app().execute_operation(open.operation, *encoded, chat.doc()),
              OperationOutcome::handled());
    EXPECT_EQ(chat.app().current_channel, "c_kernel");
    // The host's own road reaches the same hook.
    auto category = child(tree[0], "chat.category:cat_acme_main")->find_action("open")->produce({});
    ASSERT_TRUE(category.ok());
    // The host is given no document here, unlike the direct call above.
    EXPECT_EQ(chat.host().execute_operation(OperationKind::View, *category),
              OperationOutcome::handled());
    EXPECT_EQ(chat.app().current_channel, "c_general");
}

}  // namespace
}  // namespace resources_test
