// A message's menu as a first-time user meets it: over the whole row of any message, with the
// first reaction and the first thread reply one choice away, and edit and delete only on the
// user's own messages.

#include <string>
#include <vector>

#include "actions/chat_action_builders.hpp"
#include "doc/readers.hpp"
#include "menu_fixture.hpp"

namespace {

namespace target = app::target;
using menu_test::menu_Host;
using K = app::MenuItemKind;
namespace input = pelk_ui::input;

// Adds posting and reading back to menu_Host, so that a test can put a message of its own in the
// channel, act on it through the menu and then look at what reached the document.
class menu_Message : public menu_Host {
  protected:
    // A new message at the bottom of #design-crit, with no reactions and no replies.
    void post(const std::string& id, const std::string& author, const std::string& text,
              std::optional<model::Attachment> attachment = std::nullopt) {
        // Sent as an action, not written into the document by hand. The timestamp is the same for
        // each call, so two posted messages differ by id and not by time.
        chat().dispatch_action(
            host().doc(), actions::build::send_message("c_crit", id, author, 1782479000, text,
                                                       std::nullopt, std::move(attachment), {}));
        frame();
        frame();
    }
    // Reads the channel afresh on each call. The pointer leads into messages_, so the next call
    // leaves it dangling: use it at once. Null when no message has the id.
    const doc::Message* stored(const std::string& id) {
        messages_ = doc::read_messages(host().doc(), "c_crit");
        for (const auto& m : messages_) {
            if (m.id == id) return &m;
        }
        return nullptr;
    }

  private:
    std::vector<doc::Message> messages_;
};

// The order counts: these lists are compared whole with the menu's kinds, so a moved item fails as
// much as a missing one.
const std::vector<K> kOwnItems{K::AddReaction, K::ReplyInThread, K::EditMessage, K::PinUnpin,
                               K::DeleteMessage};
const std::vector<K> kOthersItems{K::AddReaction, K::ReplyInThread, K::PinUnpin};

TEST_F(menu_Message, TheMenuOpensOverTheWholeRowOfEveryMessage) {
    struct Row {
        const char* name;
        std::string author;
        std::string text;
        std::optional<model::Attachment> attachment;
        std::vector<K> kinds;
    };
    // The rows with this file have empty text, so the menu must open with no text in the row to
    // click.
    const model::Attachment file{model::Attachment::File{"notes.pdf", std::string(64, 'a'), 2048}};
    const Row rows[] = {
        {"the user's text", "u_me", "a plain line", std::nullopt, kOwnItems},
        {"the user's attachment alone", "u_me", "", file, kOwnItems},
        {"someone else's text", "u_nora", "their line", std::nullopt, kOthersItems},
        {"someone else's attachment alone", "u_nora", "", file, kOthersItems},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The messages pile up in one channel across the rows, m_fresh0 to m_fresh3, so each needs
        // its own id.
        std::string id = "m_fresh" + std::to_string(n++);
        post(id, row.author, row.text, row.attachment);
        // An assertion, since context_menu is dereferenced next.
        ASSERT_TRUE(right_click(target::MessageMenu{id}));
        EXPECT_EQ(chat().context_menu->kinds, row.kinds);
        // Destructive items are last.
        EXPECT_FALSE(chat().context_menu->menu.items().front().destructive);
        host().press_key(input::NamedKey::Escape);
        frame();
    }
}

TEST_F(menu_Message, AFreshMessageTakesItsFirstReactionAndItsFirstThreadReply) {
    struct Row {
        const char* name;
        std::string author;
    };
    const Row rows[] = {{"the user's message", "u_me"}, {"someone else's message", "u_nora"}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string id = "m_first" + std::to_string(n++);
        post(id, row.author, "nothing on it yet");

        // The hover chip offers a reaction while the pointer is over the row.
        auto on_row = point_on(target::MessageMenu{id});
        ASSERT_TRUE(on_row);
        host().move_pointer(*on_row);
        frame();
        // Matching the id as well as the target type keeps another row's chip from passing for
        // this one.
        EXPECT_TRUE(std::any_of(chat().hit_regions.begin(), chat().hit_regions.end(),
                                [&](const app::HitRegion& r) {
                                    const auto* add = std::get_if<target::AddReaction>(&r.target);
                                    return add && add->msg == id;
                                }));

        ASSERT_TRUE(right_click(target::MessageMenu{id}));
        choose_with_pointer(K::AddReaction);
        frame();
        ASSERT_TRUE(chat().reaction_picker_open);
        EXPECT_EQ(chat().reaction_picker_for, id);
        auto thumbs = point_on(target::EmojiChoice{"👍"});
        ASSERT_TRUE(thumbs);
        host().click(*thumbs);
        frame();
        // Checked before stored(id) is dereferenced, and the size before index 0 is read.
        ASSERT_TRUE(stored(id));
        ASSERT_EQ(stored(id)->reactions.size(), 1u);
        EXPECT_EQ(stored(id)->reactions[0].emoji, "👍");
        // The reaction belongs to u_me in both rows, whoever wrote the message.
        EXPECT_EQ(stored(id)->reactions[0].users, std::vector<std::string>{"u_me"});

        ASSERT_TRUE(right_click(target::MessageMenu{id}));
        // This item is chosen with keys and the reaction with the pointer, so both ways run on the
        // same message.
        choose_with_keys(K::ReplyInThread);
        frame();
        ASSERT_EQ(chat().thread_parent, id);
        host().type_text("first reply");
        host().press_key(input::NamedKey::Enter);
        frame();
        auto all = doc::read_messages(host().doc(), "c_crit");
        // Both rows send the same reply text. Matching the parent too leaves out the reply from
        // the first pass, which is still in the channel during the second, so the count stays 1.
        auto replies = std::count_if(all.begin(), all.end(), [&](const doc::Message& m) {
            return m.parent == id && m.text == "first reply";
        });
        EXPECT_EQ(replies, 1);
        host().press_key(input::NamedKey::Escape);
        frame();
    }
}

}  // namespace
