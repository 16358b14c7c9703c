// The composer commands: drafts, sending with mentions, editing in place and emoji.

#include <gtest/gtest.h>

#include "actions/chat_action_builders.hpp"
#include "commands_fixture.hpp"

namespace {

using commands_test::Chat;
namespace input = pelk_ui::input;

// Sends the whole text as one input event straight to the app, without the host and without
// running a frame. The event goes to the thread composer instead of the main one while a thread is
// open, so the same helper serves both.
bool type(Chat& chat, const std::string& text) {
    return chat.app().composer_event(input::TextInput{text}, {}, chat.doc());
}
// The modifiers go in twice, inside the key event and as the separate argument, so that both
// places agree on whether Shift is held.
bool press(Chat& chat, input::NamedKey key, input::Modifiers modifiers = {}) {
    return chat.app().composer_event(input::Key{key, true, modifiers}, modifiers, chat.doc());
}

TEST(commands_Composer, TypingWritesTheDraftAndEnterSendsIt) {
    Chat chat;
    type(chat, "hello");
    EXPECT_EQ(chat.app().drafts.read("c_general"), "hello");
    EXPECT_EQ(chat.app().channel_draft, "hello");
    // Scrolled away from the end on purpose: sending from the main composer has to bring the view
    // back to the newest message, and the default values could not show that.
    chat.app().conversation_scroll = 80;
    chat.app().stick_to_latest = false;
    press(chat, input::NamedKey::Enter);
    auto sent = chat.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "hello");
    EXPECT_EQ(sent[0].author, "u_me");
    // An id is "m_" plus 32 more characters, 34 in all.
    EXPECT_EQ(sent[0].id.size(), 34u);
    EXPECT_EQ(sent[0].id.rfind("m_", 0), 0u);
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");
    EXPECT_EQ(chat.app().composer.text(), "");
    EXPECT_EQ(chat.app().conversation_scroll, 0);
    EXPECT_TRUE(chat.app().stick_to_latest);
}

// Text of nothing but spaces, tabs and newlines counts as blank. Send then does nothing at all: it
// writes no message, and it does not tidy the draft either, so the user's whitespace survives
// exactly.
TEST(commands_Composer, ABlankDraftIsNotSentAndStays) {
    Chat chat;
    chat.app().drafts.write("c_general", "  \n\t \n");
    chat.frame();
    chat.activate(app::target::Send{});
    EXPECT_TRUE(chat.messages().empty());
    EXPECT_EQ(chat.app().drafts.read("c_general"), "  \n\t \n");
    EXPECT_EQ(chat.app().composer.text(), "  \n\t \n");
}

// In "  hi @Ann!" the two spaces take offsets 0 and 1, "hi" 2 and 3, a space 4, so "@Ann" starts
// at 5 and is 4 long, the "@" included and the "!" not. Counting from trimmed text would give 3
// and mark the wrong characters.
TEST(commands_Composer, LeadingSpacesAreKeptAndMentionsCountFromTheUntrimmedText) {
    Chat chat;
    chat.put_person("u_ann", "Ann");
    chat.put_message("m0", "u_ann", "hi");  // Ann is among the channel's people
    chat.app().drafts.write("c_general", "  hi @Ann!");
    chat.frame();
    chat.activate(app::target::Send{});
    auto sent = chat.messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].text, "  hi @Ann!");
    ASSERT_EQ(sent[1].mentions.size(), 1u);
    EXPECT_EQ(sent[1].mentions[0].user, "u_ann");
    EXPECT_EQ(sent[1].mentions[0].start, 5u);
    EXPECT_EQ(sent[1].mentions[0].len, 4u);
}

// "Ann" is a prefix of "Ann Lee", so stopping at the first name that fits would mention the wrong
// person. "@Ann Lee" covers offsets 0 to 7 (length 8), " and " covers 8 to 12, and the second
// "@Ann" starts at 13. Both people post first so that both are candidates.
TEST(commands_Composer, TheLongestMatchingNameWinsAMention) {
    Chat chat;
    chat.put_person("u_ann", "Ann");
    chat.put_person("u_annlee", "Ann Lee");
    chat.put_message("m0", "u_ann", "hi");
    chat.put_message("m1", "u_annlee", "hi");
    chat.app().drafts.write("c_general", "@Ann Lee and @Ann");
    chat.frame();
    chat.activate(app::target::Send{});
    auto sent = chat.messages();
    ASSERT_EQ(sent.size(), 3u);
    ASSERT_EQ(sent[2].mentions.size(), 2u);
    EXPECT_EQ(sent[2].mentions[0].user, "u_annlee");
    EXPECT_EQ(sent[2].mentions[0].len, 8u);
    EXPECT_EQ(sent[2].mentions[1].user, "u_ann");
    EXPECT_EQ(sent[2].mentions[1].start, 13u);
}

TEST(commands_Composer, ASendTheDocumentRefusesKeepsTheDraft) {
    Chat chat;
    chat.put_message("m_top", "u_other", "top");
    chat.put_message("m_reply", "u_other", "reply", std::string("m_top"));
    auto& app = chat.app();
    // A reply to a reply is refused by the document's checks.
    chat.activate(app::target::OpenThread{"m_reply"});
    chat.app().composer_event(input::TextInput{"nested"}, {}, chat.doc());
    ASSERT_EQ(chat.app().drafts.read("c_general::t::m_reply"), "nested");
    // Taken after the typing and before Send. Equal heads afterwards prove that the refused send
    // left no change of any kind in the document, which a count of messages alone would not show.
    auto heads = chat.doc().heads();
    chat.activate(app::target::Send{});
    EXPECT_EQ(chat.doc().heads(), heads);
    EXPECT_EQ(chat.messages().size(), 2u);
    EXPECT_EQ(chat.app().drafts.read("c_general::t::m_reply"), "nested");
    EXPECT_EQ(app.thread_composer.text(), "nested");
}

// A draft is stored under its channel, or under channel, "::t::" and parent id when a thread is
// open. Sending clears the thread's draft and, unlike a send in the channel, leaves the
// conversation's scroll position at 30.
TEST(commands_Composer, AThreadReplyGoesToTheThreadAndLeavesTheScroll) {
    Chat chat;
    chat.put_message("m_top", "u_other", "top");
    auto& app = chat.app();
    chat.activate(app::target::OpenThread{"m_top"});
    EXPECT_EQ(app.current_draft_key(), "c_general::t::m_top");
    app.conversation_scroll = 30;
    type(chat, "in thread");
    press(chat, input::NamedKey::Enter);
    auto sent = chat.messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].parent, "m_top");
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");
    EXPECT_EQ(chat.app().drafts.read("c_general::t::m_top"), "");
    EXPECT_EQ(app.conversation_scroll, 30);
}

// The draft is put in place before permission is withdrawn, and the refused Send must leave it
// there so that the text is not lost.
TEST(commands_Composer, SendingNeedsWritePermission) {
    Chat chat;
    chat.app().drafts.write("c_general", "hello");
    chat.set_write(false);
    chat.activate(app::target::Send{});
    EXPECT_TRUE(chat.messages().empty());
    EXPECT_EQ(chat.app().drafts.read("c_general"), "hello");
}

TEST(commands_Composer, UpArrowEditsTheLastOwnMessageOnlyInAnEmptyComposer) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "first");
    chat.put_message("m_other", "u_other", "second");
    chat.put_message("m_reply", "u_me", "a reply", std::string("m_mine"));
    auto& app = chat.app();

    // ArrowLeft moves the cursor in front of the "x". ArrowUp still starts no edit there, so what
    // counts is that the composer is empty, not that the cursor is at its start.
    type(chat, "x");
    EXPECT_TRUE(press(chat, input::NamedKey::ArrowLeft));
    press(chat, input::NamedKey::ArrowUp);
    EXPECT_FALSE(app.editing.has_value());

    // The cursor is still in front of the "x", where Backspace has nothing to delete. End moves it
    // behind the letter first.
    press(chat, input::NamedKey::End);
    press(chat, input::NamedKey::Backspace);
    ASSERT_EQ(app.composer.text(), "");
    // With Shift held the arrow does not start an edit, even in the empty composer.
    press(chat, input::NamedKey::ArrowUp, {.shift = true});
    EXPECT_FALSE(app.editing.has_value());
    EXPECT_TRUE(press(chat, input::NamedKey::ArrowUp));
    // The reply is newer, but the main composer edits top-level messages only.
    EXPECT_EQ(app.editing, "m_mine");
    EXPECT_EQ(app.edit_input.text(), "first");
    EXPECT_TRUE(app.edit_input.is_focused());
}

// "m_rb" is a later reply of the user's in another thread and "m_top" a later top-level message.
// Either would be picked if the search looked beyond the open thread.
TEST(commands_Composer, UpArrowInAThreadEditsOnlyThatThreadsReplies) {
    Chat chat;
    chat.put_message("m_a", "u_other", "thread a");
    chat.put_message("m_b", "u_other", "thread b");
    chat.put_message("m_ra", "u_me", "reply in a", std::string("m_a"));
    chat.put_message("m_rb", "u_me", "reply in b", std::string("m_b"));
    chat.put_message("m_top", "u_me", "newest top-level");
    auto& app = chat.app();
    chat.activate(app::target::OpenThread{"m_a"});
    press(chat, input::NamedKey::ArrowUp);
    EXPECT_EQ(app.editing, "m_ra");
    // Ends the first edit, so that the check after the second ArrowUp cannot be looking at a
    // leftover value.
    app.cancel_edit();

    // A thread without replies of the user's own: nothing to edit, not even a top-level message.
    chat.put_message("m_c", "u_other", "thread c");
    chat.activate(app::target::OpenThread{"m_c"});
    press(chat, input::NamedKey::ArrowUp);
    EXPECT_FALSE(app.editing.has_value());
}

TEST(commands_Composer, EditingInPlace) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "first");
    chat.put_message("m_other", "u_other", "theirs");
    auto& app = chat.app();
    // Only the user's own messages can be edited; for someone else's the call returns with no edit
    // begun.
    app.start_edit("m_other");
    EXPECT_FALSE(app.editing.has_value());

    // Both are set by hand to show that beginning an edit closes the reaction picker and the edit
    // history.
    app.reaction_picker_open = true;
    app.edit_history_for = "m_mine";
    app.start_edit("m_mine");
    EXPECT_EQ(app.editing, "m_mine");
    EXPECT_FALSE(app.reaction_picker_open);
    EXPECT_FALSE(app.edit_history_for.has_value());
    app.edit_input_event(input::TextInput{" again"}, {}, chat.doc());
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");  // an edit has no draft
    app.edit_input_event(input::Key{input::NamedKey::Enter, true, {}}, {}, chat.doc());
    EXPECT_FALSE(app.editing.has_value());
    auto edited = chat.message("m_mine");
    EXPECT_EQ(edited->text, "first again");
    EXPECT_TRUE(edited->edited);
    // Saving moves the replaced text into the history: one edit gives one entry, holding the text
    // from before it.
    ASSERT_EQ(edited->history.size(), 1u);
    EXPECT_EQ(edited->history[0].text, "first");
}

// Saving whitespace is treated as giving up the edit: the box closes, the old text stays and the
// message gets no edited mark. A blank draft, by contrast, stays in its composer on Send.
TEST(commands_Composer, AnErasedEditEndsWithoutChangingTheMessage) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "keep");
    auto& app = chat.app();
    app.start_edit("m_mine");
    app.edit_input.set_text("   ");
    chat.activate(app::target::EditSave{});
    EXPECT_FALSE(app.editing.has_value());
    EXPECT_EQ(chat.message("m_mine")->text, "keep");
    EXPECT_FALSE(chat.message("m_mine")->edited);
}

TEST(commands_Composer, CommittingWithoutPermissionKeepsTheEditOpen) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "keep");
    auto& app = chat.app();
    app.start_edit("m_mine");
    app.edit_input.set_text("changed");
    // Withdrawn only once the edit is open. A refused save keeps the edit box, so the typed text
    // is not lost, while cancelling writes nothing and works without permission.
    chat.set_write(false);
    chat.activate(app::target::EditSave{});
    EXPECT_EQ(app.editing, "m_mine");
    EXPECT_EQ(chat.message("m_mine")->text, "keep");
    chat.activate(app::target::EditCancel{});
    EXPECT_FALSE(app.editing.has_value());
}

// The emoji lands behind the existing text of the edit box, and the channel's draft stays empty.
TEST(commands_Composer, EmojiGoIntoTheEditBoxWhileEditing) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "ok");
    auto& app = chat.app();
    app.start_edit("m_mine");
    app.insert_emoji(chat.doc(), "👍");
    EXPECT_EQ(app.edit_input.text(), "ok👍");
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");
}

// The returned action is only compared here, not applied. Another user's 👍 does not count as the
// local user's, so the toggle adds; the user's own 🎉 gives a removal. A message that cannot be
// found has no reaction of the user's and so gives an add.
TEST(commands_Composer, ReactionToggleActionFollowsTheLocalUsersReaction) {
    Chat chat;
    chat.put_message("m1", "u_other", "hi");
    doc::add_reaction(chat.doc(), "c_general", "m1", "👍", "u_other");
    doc::add_reaction(chat.doc(), "c_general", "m1", "🎉", "u_me");
    chat.doc().commit();
    chat.frame();
    auto& app = chat.app();
    EXPECT_EQ(app.reaction_toggle_action("m1", "👍"),
              actions::build::add_reaction("c_general", "m1", "👍", "u_me"));
    EXPECT_EQ(app.reaction_toggle_action("m1", "🎉"),
              actions::build::remove_reaction("c_general", "m1", "🎉", "u_me"));
    EXPECT_EQ(app.reaction_toggle_action("m_missing", "🎉"),
              actions::build::add_reaction("c_general", "m_missing", "🎉", "u_me"));
}

}  // namespace
