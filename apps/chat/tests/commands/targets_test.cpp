// Control ids, labels, roles and hit testing of the target kinds.

#include <gtest/gtest.h>

#include "app/chat_app.hpp"
#include "app/input/semantic_targets.hpp"

namespace {

using namespace app;
namespace tg = app::target;

// One expected description. A label of nullopt means describe_target must return nothing for the
// target, so role and toggled are then never compared and such rows leave them at their defaults.
// The id is checked either way.
struct Row {
    const char* name;
    UiTarget target;
    std::string id;
    std::optional<std::string> label;
    std::uint32_t role = 0;  // a code of pelk_ui::a11y::role
    bool toggled = false;
};

// The state the expected labels and toggles are read from; changing a value here changes what the
// tests below must expect. Some ids are left dangling on purpose, such as the voice channel's
// workspace, to reach the fallback wordings.
std::unique_ptr<ChatApp> described_app() {
    auto chat = ChatApp::new_default();
    chat->identity.id = "u_me";
    chat->workspaces = {{"ws_a", "Acme", "A", 0, 0}};
    chat->context_workspace = "ws_a";
    chat->current_workspace = "ws_a";
    // Makes c_text the open channel, which is why its row expects toggled to be true while c_voice
    // expects false.
    chat->current_channel = "c_text";
    // The trailing 2 is the unread count. It shows up in both "# general, 2 unread" and "Inbox, 2
    // unread", since the voice channel adds 0.
    doc::Channel text{"c_text", "ws_a", "", "general", "", 0, 2};
    // No workspace "ws_gone" exists in the list above, so a label that names this channel's
    // workspace has to fall back to a generic name.
    doc::Channel voice{"c_voice", "ws_gone", "", "lounge", "", 1, 0, model::ChannelKind::Voice};
    chat->channels = {text, voice};
    // The last field says whether the category is collapsed. The label names the action a click
    // would take and toggled means expanded, so cat_open gives "Collapse Projects" with true and
    // cat_shut gives "Expand Old" with false.
    chat->categories = {{"cat_open", "ws_a", "Projects", 0, false},
                        {"cat_shut", "ws_a", "Old", 1, true}};
    doc::Message message;
    message.id = "m1";
    message.channel = "c_text";
    // The local user u_me is among those who reacted with the thumbs up but not with the second
    // emoji, so the first is offered as "Remove" and toggled, the second as "Add" and not toggled.
    message.reactions = {{"👍", {"u_other", "u_me"}}, {"🎉", {"u_other"}}};
    chat->set_messages_by_hand({message});
    // Call toggles report their state through toggled. Muting and sharing keep the same wording
    // when on: "Mute microphone" and "Share screen" are expected with true.
    chat->call_state.muted = true;
    chat->call_state.participants_open = false;
    chat->call_state.sharing = true;
    return chat;
}

// Walks a table with at least one row for each alternative of UiTarget and compares the id and the
// full description. A new alternative needs a row here, or the count at the end fails.
TEST(commands_Targets, EveryKindHasItsIdLabelRoleAndToggle) {
    auto chat = described_app();
    // Anchor for the targets that carry a point. It does not appear in their ids:
    // AddReaction{"m1", at} is still "chat.add-reaction:m1".
    pelk_ui::Point at{3, 4.5};
    // Missing objects are handled by kind: a deleted channel has no description, a missing
    // category reads as an expanded one without a name, and a missing message reads as one without
    // the user's reaction. Attachment labels take the last part of the path, so "/files/dir/"
    // gives "dir", while "/" and a name that is not valid UTF-8 show the whole path.
    std::vector<Row> rows = {
        {"inbox", tg::Inbox{}, "chat.inbox", "Inbox, 2 unread", 6, false},
        {"context", tg::CurrentContext{}, "chat.current-context",
         "Acme channels, current workspace", 6, true},
        {"channel", tg::Channel{"c_text"}, "chat.channel:c_text", "# general, 2 unread", 9, true},
        {"voice row drawn as text", tg::Channel{"c_voice"}, "chat.channel:c_voice", "🔊 lounge", 9,
         false},
        {"voice", tg::VoiceChannel{"c_voice"}, "chat.voice-channel:c_voice", "🔊 lounge", 9, false},
        {"deleted channel", tg::Channel{"c_gone"}, "chat.channel:c_gone", std::nullopt},
        {"expanded category", tg::CategoryToggle{"cat_open"}, "chat.category-toggle:cat_open",
         "Collapse Projects", 18, true},
        {"collapsed category", tg::CategoryToggle{"cat_shut"}, "chat.category-toggle:cat_shut",
         "Expand Old", 18, false},
        {"missing category", tg::CategoryToggle{"cat_x"}, "chat.category-toggle:cat_x",
         "Collapse category", 18, true},
        {"add channel", tg::AddChannel{"ws_a", "cat_open"}, "chat.add-channel:ws_a:cat_open",
         "Add channel", 17},
        {"add category", tg::AddCategory{"ws_a"}, "chat.add-category:ws_a", "Add category", 17},
        {"rename", tg::FocusRename{}, "chat.rename", "Rename field", 25},
        {"own reaction", tg::Reaction{"m1", "👍"}, "chat.reaction:m1:👍", "Remove 👍 reaction", 18,
         true},
        {"other's reaction", tg::Reaction{"m1", "🎉"}, "chat.reaction:m1:🎉", "Add 🎉 reaction", 18,
         false},
        {"reaction of missing message", tg::Reaction{"m9", "👍"}, "chat.reaction:m9:👍",
         "Add 👍 reaction", 18},
        {"add reaction", tg::AddReaction{"m1", at}, "chat.add-reaction:m1", "Add reaction", 17},
        {"open thread", tg::OpenThread{"m1"}, "chat.open-thread:m1", "Open message thread", 17},
        {"edit history", tg::EditHistory{"m1", at}, "chat.edit-history:m1", "Show edit history",
         17},
        {"message menu", tg::MessageMenu{"m1"}, "chat.control:MessageMenu { msg: \"m1\" }",
         std::nullopt},
        {"message menu quotes", tg::MessageMenu{"a\"b\\c\n"},
         "chat.control:MessageMenu { msg: \"a\\\"b\\\\c\\n\" }", std::nullopt},
        {"edit save", tg::EditSave{}, "chat.edit-save", "Save message edit", 17},
        {"edit cancel", tg::EditCancel{}, "chat.edit-cancel", "Cancel message edit", 17},
        {"edit box", tg::FocusEdit{}, "chat.message-edit", "Edit message", 26},
        {"emoji choice", tg::EmojiChoice{"😀"}, "chat.emoji-choice:😀", "Choose 😀", 17},
        {"composer", tg::FocusMain{}, "chat.composer", "Message composer", 26},
        {"thread composer", tg::FocusThread{}, "chat.thread-composer", "Thread reply composer", 26},
        {"send", tg::Send{}, "chat.send", "Send message", 17},
        {"jump", tg::JumpToLatest{}, "chat.jump-to-latest", "Jump to latest message", 17},
        {"composer emoji", tg::ComposerEmoji{at}, "chat.composer-emoji", "Insert emoji", 17},
        {"attach", tg::Attach{}, "chat.attach", "Attach a workspace file", 17},
        {"attach pick", tg::AttachPick{"/files/a/notes.txt"}, "chat.attach-pick:/files/a/notes.txt",
         "Attach notes.txt", 17},
        {"attach pick trailing slash", tg::AttachPick{"/files/dir/"},
         "chat.attach-pick:/files/dir/", "Attach dir", 17},
        {"attach pick root", tg::AttachPick{"/"}, "chat.attach-pick:/", "Attach /", 17},
        {"attach pick invalid name", tg::AttachPick{"/f/\xff.txt"}, "chat.attach-pick:/f/\xff.txt",
         "Attach /f/\xff.txt", 17},
        {"start call", tg::StartCall{}, "chat.start-call", "Start or open call", 17},
        {"close thread", tg::CloseThread{}, "chat.close-thread", "Close thread", 17},
        {"drag handle", tg::CallDragHandle{}, "chat.control:CallDragHandle", std::nullopt},
        {"participants", tg::CallParticipantsToggle{}, "chat.call-participants",
         "Show call participants", 18, false},
        {"mute", tg::CallMute{}, "chat.call-mute", "Mute microphone", 18, true},
        {"deafen", tg::CallDeafen{}, "chat.call-deafen", "Deafen call audio", 18, false},
        {"audio only", tg::CallAudioOnly{}, "chat.call-audio-only", "Turn camera off", 18, false},
        {"share", tg::CallShareScreen{}, "chat.call-share-screen", "Share screen", 18, true},
        {"expand", tg::CallExpand{}, "chat.call-expand", "Expand or restore call", 17, false},
        {"leave", tg::CallLeave{}, "chat.call-leave", "Leave call", 17},
        // The sidebar is open in the default wide layout, so its button hides it.
        {"left flap", tg::ToggleLeftFlap{}, "chat.toggle-navigation",
         "Hide conversation navigation", 17},
        {"right flap", tg::ToggleRightFlap{}, "chat.toggle-details", "Show people or thread", 17},
        {"dismiss", tg::Dismiss{}, "chat.control:Dismiss", std::nullopt},
        {"confirm delete", tg::ConfirmDelete{}, "chat.confirm-delete", "Delete", 17},
        {"cancel delete", tg::CancelDelete{}, "chat.cancel-delete", "Cancel", 17},
        {"archived group", tg::ArchivedToggle{}, "chat.archived-toggle", "Expand Archived", 18,
         false},
    };
    // Holds variant indices, so several rows of one kind, such as the three category rows, count
    // once.
    std::set<std::size_t> kinds;
    pelk_ui::Rect rect{1, 2, 30, 40};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        kinds.insert(row.target.index());
        EXPECT_EQ(control_id(row.target), row.id);
        auto described = describe_target(*chat, HitRegion{rect, row.target});
        // Both sides must agree on whether there is a description before either is dereferenced. A
        // mismatch ends the whole test here, so later rows and the final count are not reached.
        ASSERT_EQ(described.has_value(), row.label.has_value());
        if (!described) continue;
        EXPECT_EQ(described->label, *row.label);
        EXPECT_EQ(described->role, row.role);
        EXPECT_EQ(described->toggled, row.toggled);
        // The region's rectangle comes back unchanged, for the two composers as well, because no
        // layout has been applied to them in this test.
        EXPECT_EQ(described->rect, rect);
        EXPECT_EQ(described->target, row.target);
    }
    // Equality proves full coverage: an alternative without a row leaves the set smaller than the
    // variant.
    EXPECT_EQ(kinds.size(), std::variant_size_v<UiTarget>);
}

// Covers wordings the table cannot reach with its one fixed state: no unread messages, inbox mode
// on, and workspaces that cannot be found.
TEST(commands_Targets, LabelsFollowInboxModeAndMissingWorkspaces) {
    auto chat = described_app();
    chat->inbox_mode = true;
    chat->context_workspace = "ws_gone";
    // An unread count adds its own suffix to the labels, so both are cleared to leave "Inbox" bare
    // and only the workspace suffix on the channels.
    chat->channels[0].unread = 0;
    chat->channels[1].unread = 0;
    pelk_ui::Rect rect{0, 0, 1, 1};
    EXPECT_EQ(describe_target(*chat, {rect, tg::Inbox{}})->label, "Inbox");
    EXPECT_TRUE(describe_target(*chat, {rect, tg::Inbox{}})->toggled);
    EXPECT_EQ(describe_target(*chat, {rect, tg::CurrentContext{}})->label,
              "Current workspace channels, current workspace");
    // In inbox mode a channel label also names its workspace: ws_a resolves to "Acme", while the
    // voice channel's ws_gone does not resolve.
    EXPECT_EQ(describe_target(*chat, {rect, tg::Channel{"c_text"}})->label, "# general, from Acme");
    EXPECT_EQ(describe_target(*chat, {rect, tg::VoiceChannel{"c_voice"}})->label,
              "🔊 lounge, from Pelk workspace");
}

TEST(commands_Targets, ComposersAreDescribedByTheirLaidOutRectangle) {
    auto chat = described_app();
    pelk_ui::Rect region{0, 0, 10, 10};
    // Before any layout the composer has no rectangle of its own, so the hit region is used.
    EXPECT_EQ(describe_target(*chat, {region, tg::FocusMain{}})->rect, region);
    chat->composer.apply_layout_external({5, 6, 50, 60});
    // Rectangles are left, top, right, bottom, so this one is 5 - 5 = 0 wide although it is 54
    // high.
    chat->thread_composer.apply_layout_external({5, 6, 5, 60});  // empty: the region stands
    EXPECT_EQ(describe_target(*chat, {region, tg::FocusMain{}})->rect,
              (pelk_ui::Rect{5, 6, 50, 60}));
    EXPECT_EQ(describe_target(*chat, {region, tg::FocusThread{}})->rect, region);
}

// The same text follows "chat.control:" in the ids of kinds without an id of their own, so
// changing this format changes those ids too. Whole coordinates keep a decimal, 1 printing as 1.0,
// and control characters are escaped.
TEST(commands_Targets, DebugTextsOfPayloads) {
    EXPECT_EQ(debug_text(tg::Channel{"c1"}), "Channel(\"c1\")");
    EXPECT_EQ(debug_text(tg::AddChannel{"w", "c"}),
              "AddChannel { workspace: \"w\", category: \"c\" }");
    EXPECT_EQ(debug_text(tg::AddReaction{"m", {1, 2.5}}),
              "AddReaction { msg: \"m\", anchor: Point { x: 1.0, y: 2.5 } }");
    EXPECT_EQ(debug_text(tg::MessageMenu{"\x01"}), "MessageMenu { msg: \"\\u{1}\" }");
    EXPECT_EQ(debug_text(tg::Send{}), "Send");
}

TEST(commands_Targets, RegionEdgesAndBackdrops) {
    // Order matters: where regions overlap, the later one wins the hit. The Dismiss backdrop
    // therefore covers Send but lies under the emoji choice.
    std::vector<HitRegion> regions = {
        {{10, 10, 20, 20}, tg::Send{}},
        {{0, 0, 100, 100}, tg::Dismiss{}},
        {{50, 50, 60, 60}, tg::EmojiChoice{"😀"}},
    };
    struct Point {
        const char* name;
        pelk_ui::Point at;
        std::optional<UiTarget> hit;
        bool over_control;
    };
    // Regions include their left and top edges and exclude the right and bottom ones: x = 50 hits
    // the emoji choice, x = 60 falls through to the backdrop, and (100, 100) is outside the
    // backdrop itself.
    std::vector<Point> points = {
        {"left top corner inside", {50, 50}, tg::EmojiChoice{"😀"}, true},
        {"right edge outside", {60, 55}, tg::Dismiss{}, false},
        {"bottom edge outside", {55, 60}, tg::Dismiss{}, false},
        {"just inside right bottom", {59.999, 59.999}, tg::EmojiChoice{"😀"}, true},
        {"backdrop over a control below it", {15, 15}, tg::Dismiss{}, true},
        {"outside everything", {100, 100}, std::nullopt, false},
    };
    auto chat = ChatApp::new_default();
    chat->hit_regions = regions;
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        // The two questions differ at (15, 15): hit_test answers with the backdrop, which would
        // take the click, while topmost_hit looks past Dismiss and still reports the Send control
        // below it.
        EXPECT_EQ(chat->hit_test(point.at.x, point.at.y), point.hit);
        EXPECT_EQ(topmost_hit(regions, point.at), point.over_control);
    }
}

// Separates the two steps: collecting drops regions without a description but keeps repeats, and
// semantic_targets then keeps the first region of a repeated target.
TEST(commands_Targets, ATargetPaintedTwiceIsDescribedOnceFromItsFirstRegion) {
    auto chat = described_app();
    chat->hit_regions = {
        {{0, 0, 10, 10}, tg::Send{}},
        {{0, 0, 10, 10}, tg::MessageMenu{"m1"}},
        {{0, 0, 10, 10}, tg::Channel{"c_gone"}},
        {{20, 20, 30, 30}, tg::Send{}},
        {{0, 0, 10, 10}, tg::Dismiss{}},
    };
    // Of the five regions, the message menu, the deleted channel and the backdrop have no
    // description, which leaves the two Send regions.
    EXPECT_EQ(collect_semantic_targets(*chat, chat->hit_regions).size(), 2u);
    auto targets = chat->semantic_targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].rect, (pelk_ui::Rect{0, 0, 10, 10}));
    EXPECT_EQ(find_target_by_control_id(targets, "chat.send"), UiTarget(tg::Send{}));
    // A well-formed id finds nothing when no region for it was painted.
    EXPECT_EQ(find_target_by_control_id(targets, "chat.inbox"), std::nullopt);
}

}  // namespace

namespace {

// Once the lists come from a reload, messages are found through an index; it answers as the
// walk it stands in for: the first of equal ids, none for a missing one, and the lists of the
// latest reload only.
TEST(commands_Targets, MessagesAreFoundAsByAWalkOfTheListsOfTheLatestReload) {
    auto chat = described_app();
    // A set reload key is what switches the lookup from walking the lists to the index.
    chat->last_reload = ReloadKey{};
    // A second message with id m1 but no reactions, so the two can be told apart by the label they
    // produce.
    doc::Message again = chat->messages.front();
    again.reactions.clear();
    doc::Message other;
    other.id = "m2";
    other.text = "second";
    chat->set_messages_by_hand({chat->messages.front(), again, other});
    pelk_ui::Rect rect{0, 0, 10, 10};
    // The label shows which message the lookup found: "Remove" needs a message that u_me reacted
    // to, "Add" means the reactionless copy or no message.
    auto label = [&](std::string msg) {
        return describe_target(*chat, {rect, tg::Reaction{msg, "👍"}})->label;
    };

    EXPECT_EQ(label("m1"), "Remove 👍 reaction");
    ASSERT_NE(chat->message_with_id("m2"), nullptr);
    EXPECT_EQ(chat->message_with_id("m2")->text, "second");
    EXPECT_EQ(chat->message_with_id("m_missing"), nullptr);
    EXPECT_EQ(chat->find_message("m2"), other);

    // The next reload brings other lists.
    chat->set_messages_by_hand({other});
    // The changed key marks the lists as those of a later reload, so answers taken from the
    // earlier ones must not survive.
    chat->last_reload->current_channel = "c_next";
    EXPECT_EQ(chat->message_with_id("m1"), nullptr);
    EXPECT_EQ(label("m1"), "Add 👍 reaction");
    ASSERT_NE(chat->message_with_id("m2"), nullptr);
    // The result points into the chat's own list. m2 moved from position 2 to position 0, so a
    // position remembered from the earlier lists would be wrong here.
    EXPECT_EQ(chat->message_with_id("m2"), &chat->messages.front());
}

}  // namespace
