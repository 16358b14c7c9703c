// The composer commands: drafts, sending with mentions, editing in place and emoji.

#include <gtest/gtest.h>

#include "actions/chat_action_builders.hpp"
#include "commands_fixture.hpp"

namespace {

using commands_test::Chat;
namespace input = pelk_ui::input;

bool type(Chat& chat, const std::string& text) {
    return chat.app().composer_event(input::TextInput{text}, {}, chat.doc());
}
bool press(Chat& chat, input::NamedKey key, input::Modifiers modifiers = {}) {
    return chat.app().composer_event(input::Key{key, true, modifiers}, modifiers, chat.doc());
}

TEST(commands_composer, typing_writes_the_draft_and_enter_sends_it) {
    Chat chat;
    type(chat, "hello");
    EXPECT_EQ(chat.app().drafts.read("c_general"), "hello");
    EXPECT_EQ(chat.app().channel_draft, "hello");
    chat.app().conversation_scroll = 80;
    chat.app().stick_to_latest = false;
    press(chat, input::NamedKey::Enter);
    auto sent = chat.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "hello");
    EXPECT_EQ(sent[0].author, "u_me");
    EXPECT_EQ(sent[0].id.size(), 34u);
    EXPECT_EQ(sent[0].id.rfind("m_", 0), 0u);
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");
    EXPECT_EQ(chat.app().composer.text(), "");
    EXPECT_EQ(chat.app().conversation_scroll, 0);
    EXPECT_TRUE(chat.app().stick_to_latest);
}

TEST(commands_composer, a_blank_draft_is_not_sent_and_stays) {
    Chat chat;
    chat.app().drafts.write("c_general", "  \n\t \n");
    chat.frame();
    chat.activate(app::target::Send{});
    EXPECT_TRUE(chat.messages().empty());
    EXPECT_EQ(chat.app().drafts.read("c_general"), "  \n\t \n");
    EXPECT_EQ(chat.app().composer.text(), "  \n\t \n");
}

TEST(commands_composer, leading_spaces_are_kept_and_mentions_count_from_the_untrimmed_text) {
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

TEST(commands_composer, the_longest_matching_name_wins_a_mention) {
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

TEST(commands_composer, a_send_the_document_refuses_keeps_the_draft) {
    Chat chat;
    chat.put_message("m_top", "u_other", "top");
    chat.put_message("m_reply", "u_other", "reply", std::string("m_top"));
    auto& app = chat.app();
    // A reply to a reply is refused by the document's checks.
    chat.activate(app::target::OpenThread{"m_reply"});
    chat.app().composer_event(input::TextInput{"nested"}, {}, chat.doc());
    ASSERT_EQ(chat.app().drafts.read("c_general::t::m_reply"), "nested");
    auto heads = chat.doc().heads();
    chat.activate(app::target::Send{});
    EXPECT_EQ(chat.doc().heads(), heads);
    EXPECT_EQ(chat.messages().size(), 2u);
    EXPECT_EQ(chat.app().drafts.read("c_general::t::m_reply"), "nested");
    EXPECT_EQ(app.thread_composer.text(), "nested");
}

TEST(commands_composer, a_thread_reply_goes_to_the_thread_and_leaves_the_scroll) {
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

TEST(commands_composer, sending_needs_write_permission) {
    Chat chat;
    chat.app().drafts.write("c_general", "hello");
    chat.set_write(false);
    chat.activate(app::target::Send{});
    EXPECT_TRUE(chat.messages().empty());
    EXPECT_EQ(chat.app().drafts.read("c_general"), "hello");
}

TEST(commands_composer, up_arrow_edits_the_last_own_message_only_in_an_empty_composer) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "first");
    chat.put_message("m_other", "u_other", "second");
    chat.put_message("m_reply", "u_me", "a reply", std::string("m_mine"));
    auto& app = chat.app();

    type(chat, "x");
    EXPECT_TRUE(press(chat, input::NamedKey::ArrowLeft));
    press(chat, input::NamedKey::ArrowUp);
    EXPECT_FALSE(app.editing.has_value());

    press(chat, input::NamedKey::End);
    press(chat, input::NamedKey::Backspace);
    ASSERT_EQ(app.composer.text(), "");
    press(chat, input::NamedKey::ArrowUp, {.shift = true});
    EXPECT_FALSE(app.editing.has_value());
    EXPECT_TRUE(press(chat, input::NamedKey::ArrowUp));
    // The reply is newer, but the main composer edits top-level messages only.
    EXPECT_EQ(app.editing, "m_mine");
    EXPECT_EQ(app.edit_input.text(), "first");
    EXPECT_TRUE(app.edit_input.is_focused());
}

TEST(commands_composer, up_arrow_in_a_thread_edits_only_that_threads_replies) {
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
    app.cancel_edit();

    // A thread without replies of the user's own: nothing to edit, not even a top-level message.
    chat.put_message("m_c", "u_other", "thread c");
    chat.activate(app::target::OpenThread{"m_c"});
    press(chat, input::NamedKey::ArrowUp);
    EXPECT_FALSE(app.editing.has_value());
}

TEST(commands_composer, editing_in_place) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "first");
    chat.put_message("m_other", "u_other", "theirs");
    auto& app = chat.app();
    app.start_edit("m_other");
    EXPECT_FALSE(app.editing.has_value());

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
    ASSERT_EQ(edited->history.size(), 1u);
    EXPECT_EQ(edited->history[0].text, "first");
}

TEST(commands_composer, an_erased_edit_ends_without_changing_the_message) {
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

TEST(commands_composer, committing_without_permission_keeps_the_edit_open) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "keep");
    auto& app = chat.app();
    app.start_edit("m_mine");
    app.edit_input.set_text("changed");
    chat.set_write(false);
    chat.activate(app::target::EditSave{});
    EXPECT_EQ(app.editing, "m_mine");
    EXPECT_EQ(chat.message("m_mine")->text, "keep");
    chat.activate(app::target::EditCancel{});
    EXPECT_FALSE(app.editing.has_value());
}

TEST(commands_composer, emoji_go_into_the_edit_box_while_editing) {
    Chat chat;
    chat.put_message("m_mine", "u_me", "ok");
    auto& app = chat.app();
    app.start_edit("m_mine");
    app.insert_emoji(chat.doc(), "👍");
    EXPECT_EQ(app.edit_input.text(), "ok👍");
    EXPECT_EQ(chat.app().drafts.read("c_general"), "");
}

TEST(commands_composer, reaction_toggle_action_follows_the_local_users_reaction) {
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
