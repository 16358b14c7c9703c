// Nothing is deleted on a slip: every delete (from a menu or a swipe) asks in the window first,
// and only the answer Delete deletes.

#include <functional>
#include <string>

#include "doc/readers.hpp"
#include "menu_fixture.hpp"

namespace {

namespace target = app::target;
namespace input = pelk_ui::input;
using app::MenuItemKind;
using menu_test::menu_Host;

// Adds lookups that read the document itself rather than the app's lists, so a delete counts when
// it has reached the stored data, along with helpers to swipe a row and to answer the question.
class menu_Delete : public menu_Host {
  public:
    bool channel_stored(const std::string& id) {
        auto channels = doc::read_channels(host().doc());
        return std::any_of(channels.begin(), channels.end(),
                           [&](const doc::Channel& c) { return c.id == id; });
    }
    bool category_stored(const std::string& id) {
        auto categories = doc::read_categories(host().doc());
        return std::any_of(categories.begin(), categories.end(),
                           [&](const doc::Category& c) { return c.id == id; });
    }
    bool message_stored(const std::string& id) {
        // Reads the messages of c_crit alone, so a message of another channel would count as not
        // stored.
        auto messages = doc::read_messages(host().doc(), "c_crit");
        return std::any_of(messages.begin(), messages.end(),
                           [&](const doc::Message& m) { return m.id == id; });
    }

  protected:
    // A press on a channel row dragged 100 units to the left before its release.
    void swipe(const std::string& channel) {
        auto from = point_on(target::Channel{channel});
        ASSERT_TRUE(from);
        pelk_ui::Point to{from->x - 100, from->y};
        host().move_pointer(*from);
        host().send(input::PointerButton{input::Button::Primary, true, *from, 1});
        // The move comes between press and release, so the host sees a drag: a press at x 150,
        // say, is released at x 50 on the same height.
        host().move_pointer(to);
        host().send(input::PointerButton{input::Button::Primary, false, to, 1});
    }
    void answer(const app::UiTarget& button) {
        // The question is pending but not yet painted, and point_on searches the last frame, so a
        // frame must come before the lookup.
        frame();
        auto at = point_on(button);
        ASSERT_TRUE(at) << app::debug_text(button);
        // The question must also be reachable through the accessibility tree, whichever button is
        // about to be pressed.
        EXPECT_TRUE(host().find_node("Delete").has_value());
        host().click(*at);
        frame();
    }
};

TEST_F(menu_Delete, EveryDeleteAsksFirstAndOnlyTheAnswerDeleteDeletes) {
    struct Row {
        const char* name;
        app::UiTarget hit;  // none: the swipe
        MenuItemKind kind;
        std::string question;
        // Takes the fixture as an argument, so the table's lambdas need no capture and the
        // document is read at the moment of the call.
        std::function<bool(menu_Delete&)> stored;
    };
    const Row rows[] = {
        {"a channel from its menu", target::Channel{"c_random"}, MenuItemKind::Delete,
         "Delete #random and its messages?",
         [](menu_Delete& t) { return t.channel_stored("c_random"); }},
        {"a channel swiped away", target::Dismiss{}, MenuItemKind::Delete,
         "Delete #frontend and its messages?",
         [](menu_Delete& t) { return t.channel_stored("c_frontend"); }},
        {"a category from its menu", target::CategoryToggle{"cat_acme_voice"}, MenuItemKind::Delete,
         "Delete the category Voice? Its channels stay.",
         [](menu_Delete& t) { return t.category_stored("cat_acme_voice"); }},
        {"a message from its menu", target::MessageMenu{"m_me2"}, MenuItemKind::DeleteMessage,
         "Delete this message?", [](menu_Delete& t) { return t.message_stored("m_me2"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cancel has to come first: it leaves the item in place for the second round, whereas
        // after Delete there would be nothing left to press or swipe.
        for (bool confirm : {false, true}) {
            SCOPED_TRACE(confirm ? "Delete" : "Cancel");
            frame();
            auto heads = host().doc().heads();
            // Dismiss is not looked up on screen; in this table it marks the row that swipes
            // c_frontend instead of opening a menu.
            if (std::holds_alternative<target::Dismiss>(row.hit)) {
                swipe("c_frontend");
            } else {
                ASSERT_TRUE(right_click(row.hit));
                choose_with_pointer(row.kind);
            }
            ASSERT_TRUE(chat().pending_delete);
            EXPECT_EQ(chat().pending_delete->question, row.question);
            EXPECT_EQ(host().doc().heads(), heads) << "asking deletes nothing";
            // The two answers are different types, so both are turned into UiTarget to give the
            // conditional one common type.
            answer(confirm ? app::UiTarget(target::ConfirmDelete{})
                           : app::UiTarget(target::CancelDelete{}));
            EXPECT_FALSE(chat().pending_delete);
            // Cancel (confirm false) expects the item still stored, and Delete (confirm true)
            // expects it gone.
            EXPECT_EQ(row.stored(*this), !confirm);
        }
    }
}

TEST_F(menu_Delete, EscapeOrAPressBesideTheQuestionAnswersCancel) {
    // Both rounds use the same channel, which works because neither of them may delete it.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a press beside it");
        ASSERT_TRUE(right_click(target::Channel{"c_random"}));
        choose_with_pointer(MenuItemKind::Delete);
        frame();
        ASSERT_TRUE(chat().pending_delete);
        if (escape) {
            EXPECT_TRUE(host().press_key(input::NamedKey::Escape));
        } else {
            // A point near the window's top left corner, outside the question.
            host().click({4, 4});
        }
        EXPECT_FALSE(chat().pending_delete);
        EXPECT_TRUE(channel_stored("c_random"));
        frame();
    }
}

}  // namespace
