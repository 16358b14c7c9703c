// The target dispatcher: what each press changes in the view state and the document.

#include <gtest/gtest.h>

#include <limits>

#include "commands_fixture.hpp"

namespace {

using commands_test::Chat;
namespace tg = app::target;

// Reads the document rather than the app's own list, so a test sees what was really written. The
// result holds copies, which stay valid after later presses, and is empty when no channel has
// exactly this name.
std::vector<doc::Channel> channels_named(Chat& chat, const std::string& name) {
    std::vector<doc::Channel> out;
    for (const auto& channel : doc::read_channels(chat.doc())) {
        if (channel.name == name) out.push_back(channel);
    }
    return out;
}

// The three targets have nothing in common, which shows that the clearing belongs to the
// dispatcher and not to single commands. Each gets a fresh chat with the menu and the highlights
// set by hand, so one round cannot hide a failure in the next.
TEST(commands_Dispatcher, EveryPressClosesTheMenuAndClearsHighlights) {
    for (app::UiTarget target :
         {app::UiTarget(tg::MessageMenu{"m1"}), app::UiTarget(tg::CallDragHandle{}),
          app::UiTarget(tg::JumpToLatest{})}) {
        // Names the target in a failure message, since the same checks run for each of them.
        SCOPED_TRACE(app::control_id(target));
        Chat chat;
        auto& app = chat.app();
        app.context_menu = app::OpenContextMenu{
            pelk_ui::widget::context_menu::ContextMenu(), app::subject::Message{"m1"}, {}};
        app.revealed_message = "m1";
        app.focused_person = "u_me";
        app.reveal_pending = true;
        chat.activate(target);
        EXPECT_FALSE(app.context_menu.has_value());
        EXPECT_FALSE(app.revealed_message.has_value());
        EXPECT_FALSE(app.focused_person.has_value());
        EXPECT_FALSE(app.reveal_pending);
    }
}

// The same target works as a toggle. The first press also forces the details pane open through its
// override and moves focus to the thread composer; the second closes the thread and takes that
// focus away.
TEST(commands_Dispatcher, OpenThreadTwiceOpensThenCloses) {
    Chat chat;
    chat.put_message("m1", "u_me", "parent");
    auto& app = chat.app();
    chat.activate(tg::OpenThread{"m1"});
    EXPECT_EQ(app.thread_parent, "m1");
    EXPECT_TRUE(app.thread_composer_focused);
    EXPECT_EQ(app.details_toggle.user_override, true);
    chat.activate(tg::OpenThread{"m1"});
    EXPECT_FALSE(app.thread_parent.has_value());
    EXPECT_FALSE(app.thread_composer_focused);
}

TEST(commands_Dispatcher, CurrentContextOfTheCurrentWorkspaceOnlyLeavesInbox) {
    Chat chat;
    chat.put_message("m1", "u_me", "parent");
    auto& app = chat.app();
    chat.activate(tg::OpenThread{"m1"});
    // The inbox flag is set directly, because pressing Inbox would close the thread that has to
    // survive here.
    app.inbox_mode = true;
    // A scroll of 120 and a cleared stick flag differ from what opening a channel sets (0 and
    // true), so a press that reopened the channel would be noticed.
    app.conversation_scroll = 120;
    app.stick_to_latest = false;
    chat.activate(tg::CurrentContext{});
    EXPECT_FALSE(app.inbox_mode);
    EXPECT_EQ(app.current_channel, "c_general");
    EXPECT_EQ(app.thread_parent, "m1");
    EXPECT_EQ(app.conversation_scroll, 120);
    EXPECT_FALSE(app.stick_to_latest);
}

// Going to the inbox through its target drops the open thread, so returning to the channel does
// not bring the thread back.
TEST(commands_Dispatcher, InboxClosesTheThread) {
    Chat chat;
    chat.put_message("m1", "u_me", "parent");
    chat.activate(tg::OpenThread{"m1"});
    chat.activate(tg::Inbox{});
    EXPECT_TRUE(chat.app().inbox_mode);
    EXPECT_FALSE(chat.app().thread_parent.has_value());
}

TEST(commands_Dispatcher, OpeningAChannelResetsTheViewAndWritesNoReadMarkWithoutWritePermission) {
    Chat chat;
    doc::put_channel(chat.doc(), "c_news", "ws_home", "cat_home_text", "news", "",
                     model::ChannelKind::Text, 1);
    chat.doc().commit();
    chat.put_message("n1", "u_other", "one", std::nullopt, "c_news");
    chat.put_message("n2", "u_other", "two", std::nullopt, "c_news");
    // Withdrawn after the channel and its messages are written, so that only the opening itself
    // runs without permission.
    chat.set_write(false);
    auto& app = chat.app();
    // Stale values of the old conversation. The measured height has to go along with the scroll
    // offset, because 900 describes the content of the channel being left.
    app.conversation_scroll = 50;
    app.conversation_content_height = 900;
    // In a narrow window, choosing a channel also closes the navigation pane, by setting its
    // override to false.
    app.narrow_navigation = true;
    app.navigation_toggle.user_override = true;
    chat.activate(tg::Channel{"c_news"});
    EXPECT_EQ(app.current_channel, "c_news");
    EXPECT_EQ(app.conversation_scroll, 0);
    EXPECT_EQ(app.conversation_content_height, 0);
    EXPECT_TRUE(app.stick_to_latest);
    EXPECT_EQ(app.navigation_toggle.user_override, false);
    // Reading is never blocked by permissions, but a reader writes nothing, not even a read mark.
    EXPECT_EQ(doc::read_mark(chat.doc(), "c_news", "u_me"), 0);
}

TEST(commands_Dispatcher, AChannelMissingFromTheListsLeavesTheWorkspace) {
    Chat chat;
    auto& app = chat.app();
    chat.activate(app::target::Channel{"c_not_yet"});
    EXPECT_EQ(app.current_workspace, "ws_home");
    // The re-read that ends every press repairs a current channel the lists do not hold.
    EXPECT_EQ(app.current_channel, "c_general");
}

// Leaving the channel discards the edit rather than saving it: the box is emptied, focus returns
// to the main composer and the message keeps its text.
TEST(commands_Dispatcher, SwitchingChannelWhileEditingEndsTheEdit) {
    Chat chat;
    doc::put_channel(chat.doc(), "c_news", "ws_home", "cat_home_text", "news", "",
                     model::ChannelKind::Text, 1);
    chat.doc().commit();
    chat.put_message("m1", "u_me", "mine");
    auto& app = chat.app();
    app.start_edit("m1");
    ASSERT_EQ(app.editing, "m1");
    chat.activate(tg::Channel{"c_news"});
    EXPECT_FALSE(app.editing.has_value());
    EXPECT_EQ(app.edit_input.text(), "");
    EXPECT_FALSE(app.edit_input.is_focused());
    EXPECT_TRUE(app.composer.is_focused());
    EXPECT_EQ(chat.message("m1")->text, "mine");
}

// The row has the same target type as a text channel, but the channel's kind decides: a voice
// channel is joined, which adds the user to its members in the document, and the conversation on
// screen stays "c_general".
TEST(commands_Dispatcher, AVoiceChannelRowJoinsTheCallAndKeepsTheConversation) {
    Chat chat;
    auto& app = chat.app();
    chat.activate(tg::Channel{"c_lounge"});
    EXPECT_TRUE(app.call_state.in_call);
    EXPECT_EQ(app.call_state.channel, "c_lounge");
    EXPECT_EQ(app.current_channel, "c_general");
    auto members = doc::read_voice_members(chat.doc(), "c_lounge");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].user, "u_me");
}

// One button does two jobs. Outside a call it joins a voice channel, creating "Voice" in the
// current workspace without a category if there is none to join; during a call it only flips the
// expanded stage. The later presses therefore must not create a second channel.
TEST(commands_Dispatcher, StartCallWithoutAVoiceChannelCreatesVoiceOnceThenTogglesTheStage) {
    Chat chat;
    doc::archive_channel(chat.doc(), "c_lounge", true);  // archived channels do not count
    chat.doc().commit();
    chat.frame();
    auto& app = chat.app();
    chat.activate(tg::StartCall{});
    auto voice = channels_named(chat, "Voice");
    ASSERT_EQ(voice.size(), 1u);
    EXPECT_EQ(voice[0].kind, model::ChannelKind::Voice);
    EXPECT_EQ(voice[0].category, "");
    EXPECT_EQ(voice[0].workspace, "ws_home");
    EXPECT_TRUE(app.call_state.in_call);
    EXPECT_EQ(app.call_state.channel, voice[0].id);
    EXPECT_FALSE(app.call_state.expanded);  // a call joined from the window floats over it

    chat.activate(tg::StartCall{});
    EXPECT_EQ(channels_named(chat, "Voice").size(), 1u);
    EXPECT_TRUE(app.call_state.expanded);
    chat.activate(tg::StartCall{});
    EXPECT_FALSE(app.call_state.expanded);
}

// The orders are 0, 0, 7 and 3, so the choice lies between "c_early" and "c_stage", which sit in
// different categories.
TEST(commands_Dispatcher, StartCallJoinsTheFirstVoiceChannelByOrder) {
    Chat chat;
    doc::put_channel(chat.doc(), "c_early", "ws_home", "cat_home_voice", "Early", "",
                     model::ChannelKind::Voice, 0);
    doc::put_channel(chat.doc(), "c_stage", "ws_home", "", "Stage", "", model::ChannelKind::Voice,
                     0);
    doc::put_channel(chat.doc(), "c_late", "ws_home", "", "Late", "", model::ChannelKind::Voice, 7);
    // Writes to the id of the starter's own voice channel to give it order 3, so that it cannot
    // tie with the two at 0.
    doc::put_channel(chat.doc(), "c_lounge", "ws_home", "cat_home_voice", "Lounge", "",
                     model::ChannelKind::Voice, 3);
    chat.doc().commit();
    chat.frame();
    // The tie at order 0 is settled by the app's channel list: the first such voice channel in it
    // is expected, whichever of the two that is. Taking the id from the list avoids fixing the tie
    // rule in this test.
    std::string expected;
    for (const auto& channel : chat.app().channels) {
        if (channel.kind == model::ChannelKind::Voice && channel.order == 0 && expected.empty())
            expected = channel.id;
    }
    chat.activate(tg::StartCall{});
    EXPECT_EQ(chat.app().call_state.channel, expected);
    EXPECT_TRUE(channels_named(chat, "Voice").empty());
}

TEST(commands_Dispatcher, MuteAndDeafenCombinations) {
    struct Row {
        const char* name;
        bool muted, deafened;
        app::UiTarget press;
        bool muted_after, deafened_after;
    };
    // Deafening also mutes, and unmuting also undeafens, so neither press ends with a user who is
    // deafened but can be heard. Undeafening leaves the mute flag as it was: muted stays true in
    // the fourth row and false in the fifth.
    std::vector<Row> rows = {
        {"unmute a deafened user", true, true, tg::CallMute{}, false, false},
        {"mute", false, false, tg::CallMute{}, true, false},
        {"deafen an unmuted user", false, false, tg::CallDeafen{}, true, true},
        {"undeafen keeps muted", true, true, tg::CallDeafen{}, true, false},
        {"undeafen keeps unmuted", false, true, tg::CallDeafen{}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat;
        auto& app = chat.app();
        chat.activate(tg::VoiceChannel{"c_lounge"});
        // Set after joining and without telling the document, so each row starts from exactly its
        // own pair of flags. The press then has to bring both the local state and the member entry
        // to the expected pair.
        app.call_state.muted = row.muted;
        app.call_state.deafened = row.deafened;
        chat.activate(row.press);
        EXPECT_EQ(app.call_state.muted, row.muted_after);
        EXPECT_EQ(app.call_state.deafened, row.deafened_after);
        auto members = doc::read_voice_members(chat.doc(), "c_lounge");
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].muted, row.muted_after);
        EXPECT_EQ(members[0].deafened, row.deafened_after);
    }
}

// Joining comes first, while writing is still allowed. After that, mute and audio-only must leave
// even the local flags alone, so that the window does not show a state the other members never
// receive.
TEST(commands_Dispatcher, CallControlsThatWriteNeedPermissionButLeavingDoesNot) {
    Chat chat;
    auto& app = chat.app();
    chat.activate(tg::VoiceChannel{"c_lounge"});
    app.call_state.sharing = true;
    chat.set_write(false);
    chat.activate(tg::CallMute{});
    chat.activate(tg::CallAudioOnly{});
    EXPECT_FALSE(app.call_state.muted);
    EXPECT_FALSE(app.call_state.audio_only);

    // Stopping a share and leaving are never blocked.
    chat.activate(tg::CallShareScreen{});
    EXPECT_FALSE(app.call_state.sharing);
    EXPECT_TRUE(app.call_state.in_call);
    chat.activate(tg::CallLeave{});
    EXPECT_FALSE(app.call_state.in_call);
    // Leaving clears the in-call flag but keeps the channel's id, so a set channel does not mean
    // that a call is running; check the flag.
    EXPECT_EQ(app.call_state.channel, "c_lounge");
    EXPECT_TRUE(doc::read_voice_members(chat.doc(), "c_lounge").empty());
}

// A refused join leaves no trace on either side: the local state is not in a call and the document
// lists no member.
TEST(commands_Dispatcher, JoiningNeedsWritePermission) {
    Chat chat;
    chat.set_write(false);
    chat.activate(tg::VoiceChannel{"c_lounge"});
    EXPECT_FALSE(chat.app().call_state.in_call);
    EXPECT_TRUE(doc::read_voice_members(chat.doc(), "c_lounge").empty());
}

// With several overlays open at once, each press closes one, in a fixed order: the attachment
// panel, the reaction picker, then the edit history. Closing the picker also forgets which message
// it was for.
TEST(commands_Dispatcher, DismissClosesOnlyTheTopmostOverlay) {
    Chat chat;
    auto& app = chat.app();
    app.attachment_panel_open = true;
    app.reaction_picker_open = true;
    app.reaction_picker_for = "m1";
    app.edit_history_for = "m1";
    chat.activate(tg::Dismiss{});
    EXPECT_FALSE(app.attachment_panel_open);
    EXPECT_TRUE(app.reaction_picker_open);
    chat.activate(tg::Dismiss{});
    EXPECT_FALSE(app.reaction_picker_open);
    EXPECT_FALSE(app.reaction_picker_for.has_value());
    EXPECT_TRUE(app.edit_history_for.has_value());
    chat.activate(tg::Dismiss{});
    EXPECT_FALSE(app.edit_history_for.has_value());

    // With those three closed, the press falls through to the details pane of a narrow window and
    // sets its override to false.
    app.narrow_details = true;
    app.details_toggle.user_override = true;
    chat.activate(tg::Dismiss{});
    EXPECT_EQ(app.details_toggle.user_override, false);
}

TEST(commands_Dispatcher, TheFlapButtonsFlipWhatThePaneShows) {
    Chat chat;
    auto& app = chat.app();
    app.narrow_navigation = false;
    app.navigation_toggle.user_override.reset();
    // What the wide window shows with no override set. The presses are compared with this value
    // instead of a fixed one, so the test holds whichever default the pane has.
    bool shown = app.navigation_toggle.target(false);
    chat.activate(app::target::ToggleLeftFlap{});
    EXPECT_EQ(app.navigation_toggle.user_override, !shown);
    chat.activate(app::target::ToggleLeftFlap{});
    // The second press stores the opposite value and does not clear the override, so the pane
    // stays as the user left it.
    EXPECT_EQ(app.navigation_toggle.user_override, shown);
    // In a narrow window without an override the details pane starts hidden, so the first press
    // gives true.
    app.narrow_details = true;
    app.details_toggle.user_override.reset();
    chat.activate(app::target::ToggleRightFlap{});
    EXPECT_EQ(app.details_toggle.user_override, true);
}

TEST(commands_Dispatcher, AttachWithAnExhaustedRequestCounterDoesNotOpenThePanel) {
    Chat chat;
    auto& app = chat.app();
    app.reaction_picker_open = true;
    // At the largest 64-bit value there is no next number; adding one would wrap to 0 and could
    // repeat an earlier id. The command reports this in the status line and keeps the panel
    // closed, yet still closes the reaction picker.
    app.picker_request_counter = std::numeric_limits<std::uint64_t>::max();
    chat.activate(tg::Attach{});
    EXPECT_EQ(app.status_line, "Attachment picker unavailable: request counter exhausted");
    EXPECT_FALSE(app.attachment_panel_open);
    EXPECT_FALSE(app.reaction_picker_open);

    app.picker_request_counter = 7;
    chat.activate(tg::Attach{});
    // The request takes the current number, 7, and the counter moves on to 8. The pending number
    // is kept while the status line says that the listing is loading.
    EXPECT_EQ(app.pending_listing, 7u);
    EXPECT_EQ(app.picker_request_counter, 8u);
    EXPECT_EQ(app.status_line, "Loading attachments…");
    EXPECT_TRUE(app.attachment_panel_open);
}

TEST(commands_Dispatcher, CategoryToggleAndTheCreatingButtons) {
    Chat chat;
    auto& app = chat.app();
    chat.activate(tg::CategoryToggle{"cat_home_text"});
    EXPECT_TRUE(doc::read_categories(chat.doc())[0].collapsed);
    chat.activate(tg::CategoryToggle{"cat_home_text"});
    EXPECT_FALSE(doc::read_categories(chat.doc())[0].collapsed);

    // Creating a channel goes straight on to renaming it: the new id becomes the rename subject
    // and the input takes focus, which is why a key pressed through the host reaches it below.
    chat.activate(tg::AddChannel{"ws_home", "cat_home_text"});
    auto created = channels_named(chat, "new-channel");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].category, "cat_home_text");
    EXPECT_EQ(created[0].id.rfind("c_", 0), 0u);
    EXPECT_EQ(app.renaming, app::MenuSubject(app::subject::Channel{created[0].id}));
    EXPECT_TRUE(app.rename_input.is_focused());
    // A name is at most 100 characters, however much is typed.
    std::string long_name;
    // "é" is two bytes in UTF-8, so 150 of them are 300 bytes. The limit of 100 characters keeps
    // 200 bytes, hence the substr(0, 200) below; a limit counted in bytes would keep only 50
    // letters.
    for (int i = 0; i < 150; ++i) long_name += "é";
    app.rename_input.set_text(long_name);
    // The cursor is a byte offset, so the end of the text is 300 and not 150.
    app.rename_input.set_cursor(long_name.size());
    ASSERT_TRUE(chat.host().press_key(pelk_ui::input::NamedKey::Enter));
    chat.frame();
    bool limited = false;
    for (const auto& channel : doc::read_channels(chat.doc()))
        if (channel.id == created[0].id) limited = channel.name == long_name.substr(0, 200);
    EXPECT_TRUE(limited);

    chat.activate(tg::AddCategory{"ws_home"});
    bool found = false;
    for (const auto& category : doc::read_categories(chat.doc())) {
        if (category.name != "New Category") continue;
        found = true;
        EXPECT_EQ(category.id.rfind("cat_", 0), 0u);
        EXPECT_EQ(app.renaming, app::MenuSubject(app::subject::Category{category.id}));
    }
    EXPECT_TRUE(found);

    // The channel made above has been renamed by now, so this count does not include it. Comparing
    // before and after shows that the refused press added nothing.
    auto before = channels_named(chat, "new-channel").size();
    chat.set_write(false);
    chat.activate(tg::AddChannel{"ws_home", ""});
    EXPECT_EQ(channels_named(chat, "new-channel").size(), before);
}

TEST(commands_Dispatcher, ReactingTwiceTogglesAndThePickerReactsOrInserts) {
    Chat chat;
    chat.put_message("m1", "u_other", "hello");
    auto& app = chat.app();
    chat.activate(tg::Reaction{"m1", "👍"});
    ASSERT_EQ(chat.message("m1")->reactions.size(), 1u);
    EXPECT_EQ(chat.message("m1")->reactions[0].users, std::vector<std::string>{"u_me"});
    // The user was the only one with this reaction, so taking it back removes the whole entry
    // rather than leaving one with an empty list of users.
    chat.activate(tg::Reaction{"m1", "👍"});
    EXPECT_TRUE(chat.message("m1")->reactions.empty());

    // Opens the picker for a message and anchors it at the pressed point. The choice that follows
    // becomes a reaction on that message, then the picker closes and forgets it.
    chat.activate(tg::AddReaction{"m1", {4, 5}});
    EXPECT_TRUE(app.reaction_picker_open);
    EXPECT_EQ(app.picker_anchor, (pelk_ui::Point{4, 5}));
    chat.activate(tg::EmojiChoice{"🎉"});
    EXPECT_FALSE(app.reaction_picker_open);
    EXPECT_FALSE(app.reaction_picker_for.has_value());
    ASSERT_EQ(chat.message("m1")->reactions.size(), 1u);
    EXPECT_EQ(chat.message("m1")->reactions[0].emoji, "🎉");

    // The same emoji choice now goes into the draft and the composer, because the picker was
    // opened from the composer and no message is remembered. Had "m1" been kept, this choice would
    // have toggled its 🎉 reaction off instead.
    chat.activate(tg::ComposerEmoji{{1, 1}});
    chat.activate(tg::EmojiChoice{"🎉"});
    EXPECT_EQ(chat.app().drafts.read("c_general"), "🎉");
    EXPECT_EQ(app.composer.text(), "🎉");
}

}  // namespace
