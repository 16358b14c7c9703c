// The sidebar as a user reaches it through the headless host: presses on what the last frame
// painted, typing into the rename field, swiping a row away.

#include "sidebar_fixture.hpp"

namespace sidebar_test {
namespace {

namespace target = app::target;
namespace input = pelk_ui::input;
using pelk_ui::Point;

// Both lookups read the regions of the last painted frame, so a test must call frame() after a
// change before it looks for the result. Positions found earlier stay usable only while the layout
// does not move.
class sidebar_Host : public sidebar_View {
  protected:
    // The centre of the last frame's region for the target.
    std::optional<Point> centre_of(const app::UiTarget& wanted) {
        for (const auto& region : chat().hit_regions) {
            if (region.target == wanted) return region.rect.center();
        }
        // An empty result means that the last frame offered nothing to press for this target,
        // which the tests also use to show that a row or button is gone.
        return std::nullopt;
    }
    std::optional<Rect> rect_of(const app::UiTarget& wanted) {
        for (const auto& region : chat().hit_regions) {
            if (region.target == wanted) return region.rect;
        }
        return std::nullopt;
    }
    // ASSERT_TRUE returns from this helper only; the calling test goes on after a failed frame.
    void frame() { ASSERT_TRUE(host().frame().ok()); }
};

TEST_F(sidebar_Host, AddButtonCreatesAChannelNamedFromTheRenameField) {
    auto plus = centre_of(target::AddChannel{"ws_acme", "cat_acme_main"});
    ASSERT_TRUE(plus);
    auto before = chat().channels;
    host().click(*plus);
    // The click has already created the channel and opened the field; this frame paints the new
    // row, so that its regions can be looked up below.
    frame();
    ASSERT_TRUE(chat().renaming);
    ASSERT_TRUE(std::holds_alternative<app::subject::Channel>(*chat().renaming));
    std::string id = std::get<app::subject::Channel>(*chat().renaming).id;
    EXPECT_EQ(chat().find_channel(id)->name, "new-channel");
    // The new row shows only the rename box.
    EXPECT_FALSE(rect_of(target::Channel{id}));
    ASSERT_TRUE(rect_of(target::FocusRename{}));

    // The text reaches the field through keyboard focus alone. The field of a new channel starts
    // empty, so the name is just what is typed here, and Enter trims "  word  " to "word".
    host().type_text("  word  ");
    host().press_key(input::NamedKey::Enter);
    frame();
    EXPECT_FALSE(chat().renaming);
    EXPECT_EQ(chat().find_channel(id)->name, "word");
    EXPECT_TRUE(rect_of(target::Channel{id}));
}

TEST_F(sidebar_Host, OnlyTheRenameFieldShowsAFocusAfterAnAddButton) {
    struct Row {
        const char* name;
        app::UiTarget button;
    };
    const Row rows[] = {{"a category's plus", target::AddChannel{"ws_acme", "cat_acme_main"}},
                        {"the add-category chip", target::AddCategory{"ws_acme"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Closes the field that the previous pass left open; on the first pass there is none. The
        // frame after it restores the layout without the rename box before the button's position
        // is read.
        chat().cancel_rename();
        frame();
        auto plus = centre_of(row.button);
        ASSERT_TRUE(plus);
        host().click(*plus);
        frame();
        ASSERT_TRUE(chat().renaming);
        EXPECT_TRUE(chat().rename_input.is_focused());
        EXPECT_FALSE(chat().composer.is_focused());
        EXPECT_FALSE(chat().thread_composer.is_focused());
    }
}

TEST_F(sidebar_Host, AnArchivedChannelWaitsInTheArchivedGroupUntilUnarchived) {
    using K = app::MenuItemKind;
    // Archive #random from its row's menu, as a user does.
    chat().run_context_menu_item(app::subject::Channel{"c_random"}, K::ArchiveUnarchive, doc());
    frame();
    ASSERT_TRUE(chat().find_channel("c_random")->archived);
    EXPECT_FALSE(rect_of(target::Channel{"c_random"})) << "the group starts collapsed";
    // The header's accessible label names what a press would do, so "Expand" shows that the group
    // is closed.
    ASSERT_TRUE(host().find_node("Expand Archived"));

    auto header = centre_of(target::ArchivedToggle{});
    ASSERT_TRUE(header);
    host().click(*header);
    frame();
    auto row = centre_of(target::Channel{"c_random"});
    ASSERT_TRUE(row);
    host().click(*row, input::Button::Secondary);
    ASSERT_TRUE(chat().context_menu);
    // An archived row has its own short menu with a separate Unarchive kind, not the
    // ArchiveUnarchive toggle used above.
    EXPECT_EQ(chat().context_menu->kinds, (std::vector<K>{K::Unarchive, K::Rename, K::Delete}));
    EXPECT_EQ(chat().context_menu->menu.items().front().label, "Unarchive");
    // Puts the menu away so that the next click is made with only the row in play. No frame has
    // run since the row was located, so its position still holds.
    chat().context_menu.reset();

    // An archived channel still opens, to be read.
    host().click(*row);
    frame();
    EXPECT_EQ(chat().current_channel, "c_random");

    chat().run_context_menu_item(app::subject::Channel{"c_random"}, K::Unarchive, doc());
    frame();
    EXPECT_FALSE(chat().find_channel("c_random")->archived);
    EXPECT_FALSE(centre_of(target::ArchivedToggle{})) << "no archived channel, no group";
    EXPECT_TRUE(rect_of(target::Channel{"c_random"}));
}

TEST_F(sidebar_Host, AnArchivedChannelOfAnyWorkspaceWaitsInTheInboxsArchivedGroup) {
    using K = app::MenuItemKind;
    // c_kernel belongs to a workspace other than the current one, so its row can be reached here
    // only through the inbox.
    chat().run_context_menu_item(app::subject::Channel{"c_kernel"}, K::ArchiveUnarchive, doc());
    chat().inbox_mode = true;
    frame();
    ASSERT_TRUE(chat().find_channel("c_kernel")->archived);
    EXPECT_FALSE(rect_of(target::Channel{"c_kernel"})) << "the group starts collapsed";

    auto header = centre_of(target::ArchivedToggle{});
    ASSERT_TRUE(header);
    host().click(*header);
    frame();
    auto row = centre_of(target::Channel{"c_kernel"});
    ASSERT_TRUE(row);
    host().click(*row, input::Button::Secondary);
    ASSERT_TRUE(chat().context_menu);
    EXPECT_EQ(chat().context_menu->menu.items().front().label, "Unarchive");
    chat().context_menu.reset();

    // It opens in its own workspace, and the inbox stays.
    host().click(*row);
    frame();
    EXPECT_EQ(chat().current_channel, "c_kernel");
    // Opening the channel changes the current channel but must not drop the user out of the inbox.
    EXPECT_TRUE(chat().inbox_mode);

    chat().run_context_menu_item(app::subject::Channel{"c_kernel"}, K::Unarchive, doc());
    frame();
    EXPECT_FALSE(chat().find_channel("c_kernel")->archived);
    EXPECT_FALSE(centre_of(target::ArchivedToggle{})) << "no archived channel, no group";
    EXPECT_TRUE(rect_of(target::Channel{"c_kernel"}));
}

TEST_F(sidebar_Host, WithEveryTextChannelArchivedNoComposerWaitsForAMessageWithNowhereToGo) {
    using K = app::MenuItemKind;
    // Loops over a copy, because each archive command changes the app's channel list while the
    // loop runs. Voice channels are left as they are.
    for (const auto& channel : std::vector<doc::Channel>(chat().channels)) {
        if (channel.workspace == "ws_acme" && channel.kind == model::ChannelKind::Text)
            chat().run_context_menu_item(app::subject::Channel{channel.id}, K::ArchiveUnarchive,
                                         doc());
    }
    frame();
    // With no text channel left to fall back on, the current id no longer matches a listed
    // channel.
    ASSERT_FALSE(chat().find_channel(chat().current_channel));
    EXPECT_FALSE(centre_of(target::FocusMain{}));
    EXPECT_FALSE(centre_of(target::Send{}));
    EXPECT_FALSE(chat().composer.is_focused());
    // Equal heads before and after show that neither the typing nor Enter wrote anything to the
    // document.
    auto heads = doc().heads();
    host().type_text("lost words");
    host().press_key(input::NamedKey::Enter);
    frame();
    EXPECT_EQ(doc().heads(), heads);

    // The way on: an archived channel opens from its group, and the composer is back.
    auto header = centre_of(target::ArchivedToggle{});
    ASSERT_TRUE(header);
    host().click(*header);
    frame();
    auto row = centre_of(target::Channel{"c_general"});
    ASSERT_TRUE(row);
    host().click(*row);
    frame();
    EXPECT_EQ(chat().current_channel, "c_general");
    EXPECT_TRUE(centre_of(target::FocusMain{}));
}

TEST_F(sidebar_Host, HeaderPressCollapsesItsCategory) {
    auto header = centre_of(target::CategoryToggle{"cat_acme_voice"});
    ASSERT_TRUE(header);
    // The voice row has to be visible first, or its absence after the press would prove nothing.
    ASSERT_TRUE(rect_of(target::VoiceChannel{"c_huddle"}));
    host().click(*header);
    frame();
    EXPECT_TRUE(chat().find_category("cat_acme_voice")->collapsed);
    EXPECT_FALSE(rect_of(target::VoiceChannel{"c_huddle"}));
}

TEST_F(sidebar_Host, SwipingARowFarEnoughDeletesItAndTheRowFollowsThePointer) {
    auto row = rect_of(target::Channel{"c_random"});
    ASSERT_TRUE(row);
    Point start = row->center();
    host().move_pointer(start);
    // The press is sent by hand, because click() would not leave the button held for the drag.
    host().send(input::PointerButton{input::Button::Primary, true, start, 1});
    host().move_pointer({start.x - 50, start.y});
    frame();
    auto moved = rect_of(target::Channel{"c_random"});
    ASSERT_TRUE(moved);
    // The row moves one to one with the pointer: 50 px to the left shifts its left edge by exactly
    // 50.
    EXPECT_DOUBLE_EQ(moved->x0, row->x0 - 50);

    // Distances count from the start of the drag, so this is 100 px in all, not 100 more after the
    // first 50.
    host().move_pointer({start.x - 100, start.y});
    host().send(input::PointerButton{input::Button::Primary, false, {start.x - 100, start.y}, 1});
    // Letting go only raises the question; the channel is deleted by confirm_delete, which
    // therefore has to come after the release.
    ASSERT_TRUE(chat().pending_delete);
    chat().confirm_delete(doc());  // the user answers the question with Delete
    frame();
    EXPECT_FALSE(chat().find_channel("c_random"));
    // The swiped channel was not the open one, so the open one stays.
    EXPECT_EQ(chat().current_channel, "c_crit");
}

TEST_F(sidebar_Host, InboxButtonSwitchesThePanel) {
    auto inbox = centre_of(target::Inbox{});
    ASSERT_TRUE(inbox);
    host().click(*inbox);
    frame();
    EXPECT_TRUE(chat().inbox_mode);
    // The add-category chip belongs to the workspace panel, so its absence here and its return
    // below show which panel is painted.
    EXPECT_FALSE(rect_of(target::AddCategory{"ws_acme"}));
    EXPECT_TRUE(rect_of(target::Channel{"c_kernel"})) << "other workspaces' channels are listed";

    host().click(*centre_of(target::CurrentContext{}));
    frame();
    EXPECT_FALSE(chat().inbox_mode);
    EXPECT_TRUE(rect_of(target::AddCategory{"ws_acme"}));
}

}  // namespace
}  // namespace sidebar_test
