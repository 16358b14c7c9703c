// The runtime's search over the chat window, through the headless host: Ctrl+K, typing, the
// keyboard and the pointer, as a person uses it.

#include <gtest/gtest.h>

#include "app/search/search.hpp"
#include "resources_fixture.hpp"

namespace resources_test {
namespace {

using pelk_ui::input::Key;
using pelk_ui::input::Modifiers;
using pelk_ui::input::NamedKey;

Modifiers control() {
    Modifiers m;
    m.control = true;
    return m;
}

// Sends the key down and then up, each with Control held, and returns the result of the down
// event; the result of the release is dropped on purpose, so a caller learns nothing about it.
bool press_ctrl_k(pelk_ui::testing::TestHost& host) {
    bool down = host.send(Key{std::string("k"), true, control()}, control());
    (void)host.send(Key{std::string("k"), false, control()}, control());
    return down;
}

std::vector<pelk_ui::search::SearchResult> results_of(const pelk_ui::overlay::SearchOverlay& s) {
    std::vector<pelk_ui::search::SearchResult> out;
    for (const auto& hit : s.hits()) out.push_back(hit.result);
    return out;
}

// host and search are references into chat, so chat must stay declared above them: members are
// initialised in order of declaration.
struct resources_SearchWindow : ::testing::Test {
    DemoChat chat;
    pelk_ui::testing::TestHost& host = chat.host();
    pelk_ui::overlay::SearchOverlay& search = chat.host().search();

    void SetUp() override {
        chat.put_message("c_general", "m_zebra", "u_nora", "Zebra crossing at the new office");
    }
    // A failed ASSERT here leaves this helper but not the test that called it. The frame comes
    // after the typing and before the tests read the hits.
    void open_and_type(const std::string& text) {
        ASSERT_TRUE(press_ctrl_k(host));
        ASSERT_TRUE(search.visible());
        ASSERT_TRUE(host.type_text(text));
        chat.frame();
    }
};

TEST_F(resources_SearchWindow, TypingListsTheProvidersHitsInTheirOrder) {
    open_and_type("zebra");
    // The expected list comes from the provider itself, so the test checks that the window keeps
    // its order without fixing what that order is.
    auto provider = chat.app().search_providers().at(0);
    auto expected = provider->search("zebra");
    // Without this guard two empty lists would compare equal and the test would pass on nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(results_of(search), expected);
    EXPECT_EQ(search.selected(), std::optional<std::size_t>(0));
    EXPECT_EQ(search.status(), "");
}

TEST_F(resources_SearchWindow, EnterOnAMessageHitRevealsItInItsConversation) {
    // Were c_general already open, the channel check after Enter would prove nothing.
    ASSERT_NE(chat.app().current_channel, "c_general");
    open_and_type("zebra");
    const std::string id = app::search_hit_id(app::message_address("m_zebra"));
    std::size_t index = 0;
    while (index < search.hits().size() && search.hits()[index].result.id != id) ++index;
    // The scan stops at size() when no id matches, so this also guards the key presses below.
    ASSERT_LT(index, search.hits().size());
    // Down walks to the hit, and past the end it stays on the last one.
    for (std::size_t i = 0; i < index; ++i) host.press_key(NamedKey::ArrowDown);
    // Selection starts at 0, so index presses land on index: two presses for a hit at position 2.
    EXPECT_EQ(search.selected(), std::optional<std::size_t>(index));

    EXPECT_TRUE(host.press_key(NamedKey::Enter));
    EXPECT_FALSE(search.visible());
    EXPECT_EQ(chat.app().current_channel, "c_general");
    EXPECT_EQ(chat.app().revealed_message, std::optional<std::string>("m_zebra"));
    EXPECT_TRUE(chat.app().reveal_pending);
    chat.frame();
    // The reveal was still pending before this frame, and drawing must not switch the conversation
    // back.
    EXPECT_EQ(chat.app().current_channel, "c_general");
}

TEST_F(resources_SearchWindow, AClickOnAHitOpensItAndAClickOutsideCloses) {
    open_and_type("general");
    const std::string id = app::search_hit_id(app::channel_address("c_general"));
    std::optional<pelk_ui::Rect> row;
    for (std::size_t i = 0; i < search.hits().size(); ++i) {
        if (search.hits()[i].result.id == id) row = search.hit_rect(i);
    }
    // row stays empty when no hit has the channel's id, and it is dereferenced next.
    ASSERT_TRUE(row);
    EXPECT_TRUE(host.click(row->center()));
    EXPECT_FALSE(search.visible());
    EXPECT_EQ(chat.app().current_channel, "c_general");

    std::string before = chat.app().current_channel;
    open_and_type("zebra");
    ASSERT_TRUE(search.card_rect());
    // The point lies 5 left of the card and 40 past its y1 edge, so it misses the card on both
    // axes, yet the click still reports true.
    EXPECT_TRUE(host.click({search.card_rect()->x0 - 5, search.card_rect()->y1 + 40}));
    EXPECT_FALSE(search.visible());
    EXPECT_EQ(chat.app().current_channel, before);
}

TEST_F(resources_SearchWindow, AQueryWithoutHitsSaysNoResults) {
    open_and_type("qqqxyzzy");
    EXPECT_TRUE(search.hits().empty());
    EXPECT_EQ(search.status(), "No results");
    // Clearing the field clears the answer too.
    for (int i = 0; i < 8; ++i) host.press_key(NamedKey::Backspace);
    // The query has eight characters, so eight Backspaces empty it exactly.
    EXPECT_EQ(search.query(), "");
    EXPECT_EQ(search.status(), "");
}

TEST_F(resources_SearchWindow, WhileOpenKeysStayInTheFieldAndAfterEscapeReachTheComposer) {
    auto& app = chat.app();
    ASSERT_TRUE(host.type_text("a"));
    chat.frame();
    ASSERT_EQ(app.channel_draft, "a");

    open_and_type("zebra");
    EXPECT_EQ(search.query(), "zebra");
    EXPECT_EQ(app.channel_draft, "a");

    EXPECT_TRUE(host.press_key(NamedKey::Escape));
    EXPECT_FALSE(search.visible());
    ASSERT_TRUE(host.type_text("b"));
    chat.frame();
    // The draft kept its "a" through the search, and the new letter is appended to it.
    EXPECT_EQ(app.channel_draft, "ab");

    // Ctrl+K toggles: a second press closes it as well.
    ASSERT_TRUE(press_ctrl_k(host));
    ASSERT_TRUE(press_ctrl_k(host));
    EXPECT_FALSE(search.visible());
}

}  // namespace
}  // namespace resources_test
