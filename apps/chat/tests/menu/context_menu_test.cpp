// The context menu as a user reaches it: a secondary press on what the last frame painted, an
// item chosen with the keyboard or the pointer, Escape, and the menu painted over the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/chat_app.hpp"
#include "menu_fixture.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "views/painters.hpp"

namespace {
using menu_test::menu_Host;

namespace target = app::target;
namespace input = pelk_ui::input;
namespace menu = pelk_ui::widget::context_menu;
using app::MenuItemKind;
using pelk_ui::Point;
using pelk_ui::Rect;

// Each row presses one painted target and compares the subject, kinds and labels of the menu that
// opens. The hit and the subject can differ in type: a voice channel row opens a Channel menu, the
// add button opens the menu of its category, and the composer opens the menu of the workspace.
TEST_F(menu_Host, ASecondaryPressOpensTheMenuOfWhatItHits) {
    using K = MenuItemKind;
    // Destructive items come last, away from the pointer where the menu opens.
    const std::vector<K> channel_items{K::Rename, K::MoveUp, K::MoveDown, K::ArchiveUnarchive,
                                       K::Delete};
    const std::vector<K> category_items{K::NewTextChannel, K::NewVoiceChannel, K::Rename,
                                        K::CollapseExpand, K::Delete};
    struct Row {
        const char* name;
        app::UiTarget hit;
        app::MenuSubject subject;
        // Kinds and labels run in parallel: entry i of one describes the same item as entry i of
        // the other.
        std::vector<K> kinds;
        std::vector<std::string> labels;
    };
    const std::vector<std::string> channel_labels{"Rename", "Move up", "Move down",
                                                  "Archive / unarchive", "Delete"};
    const std::vector<std::string> category_labels{"New text channel", "New voice channel",
                                                   "Rename", "Collapse / expand", "Delete"};
    const Row rows[] = {
        {"text channel row", target::Channel{"c_random"}, app::subject::Channel{"c_random"},
         channel_items, channel_labels},
        {"voice channel row", target::VoiceChannel{"c_huddle"}, app::subject::Channel{"c_huddle"},
         channel_items, channel_labels},
        {"category header", target::CategoryToggle{"cat_acme_voice"},
         app::subject::Category{"cat_acme_voice"}, category_items, category_labels},
        {"category add button", target::AddChannel{"ws_acme", "cat_acme_main"},
         app::subject::Category{"cat_acme_main"}, category_items, category_labels},
        {"message row",
         target::MessageMenu{"m_me2"},
         app::subject::Message{"m_me2"},
         {K::AddReaction, K::ReplyInThread, K::EditMessage, K::PinUnpin, K::DeleteMessage},
         {"Add reaction", "Reply in thread", "Edit message", "Pin / unpin", "Delete message"}},
        {"composer",
         target::FocusMain{},
         app::subject::Workspace{"ws_acme"},
         {K::NewCategory},
         {"New category"}},
        {"add category chip",
         target::AddCategory{"ws_acme"},
         app::subject::Workspace{"ws_acme"},
         {K::NewCategory},
         {"New category"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A false result also covers a target the last frame did not paint, so the target is
        // printed. Stopping here protects the dereferences of context_menu below.
        ASSERT_TRUE(right_click(row.hit)) << app::debug_text(row.hit);
        EXPECT_EQ(chat().context_menu->subject, row.subject);
        EXPECT_EQ(chat().context_menu->kinds, row.kinds);
        EXPECT_EQ(labels(), row.labels);
        // Opening needs nothing but the press: no document change, no region under it acted.
        EXPECT_FALSE(chat().renaming);
        // The next row has to start from a closed menu. No new frame is painted between rows,
        // because opening a menu leaves the hit regions as they were.
        host().press_key(input::NamedKey::Escape);
        EXPECT_FALSE(chat().context_menu);
    }
}

// Calls open_context_menu directly, without a host, and mixes channel, category and message kinds
// under one Message subject: the list of kinds alone decides the items, one per kind in the given
// order.
TEST(menu_Open, ItemsCarryTheirIconsAndDestructiveMarks) {
    using K = MenuItemKind;
    struct Row {
        K kind;
        const char* label;
        std::uint32_t icon;
        bool destructive;
    };
    const Row rows[] = {
        {K::Rename, "Rename", 49, false},
        {K::Delete, "Delete", 78, true},
        {K::MoveUp, "Move up", 15, false},
        {K::MoveDown, "Move down", 16, false},
        {K::NewTextChannel, "New text channel", 18, false},
        {K::NewVoiceChannel, "New voice channel", 18, false},
        {K::NewCategory, "New category", 18, false},
        {K::CollapseExpand, "Collapse / expand", 16, false},
        {K::ArchiveUnarchive, "Archive / unarchive", 36, false},
        {K::EditMessage, "Edit message", 49, false},
        {K::PinUnpin, "Pin / unpin", 55, false},
        {K::DeleteMessage, "Delete message", 78, true},
    };
    std::vector<K> kinds;
    for (const Row& row : rows) kinds.push_back(row.kind);
    auto opened =
        app::open_context_menu(app::subject::Message{"m1"}, kinds, Rect{0, 0, 1280, 800}, {10, 10});
    // A wrong count must stop the test here, because the loop below indexes items() by row number.
    ASSERT_EQ(opened.menu.items().size(), std::size(rows));
    // The kinds are kept index for index beside the items. The fixture's position_of takes an
    // item's place from them, so a different order would make the tests choose the wrong item.
    EXPECT_EQ(opened.kinds, kinds);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const menu::MenuItem& item = opened.menu.items()[i];
        EXPECT_EQ(item.label, rows[i].label);
        EXPECT_EQ(item.icon, rows[i].icon);
        // Comparing the number is not enough: it must also lead to a glyph that can be drawn.
        EXPECT_FALSE(menu::icon_glyph(rows[i].icon).empty());
        EXPECT_EQ(item.destructive, rows[i].destructive);
        EXPECT_TRUE(item.enabled);
    }
}

// The popup is shifted to fit inside the anchor. In a window 1280 wide, a popup 220 wide opened at
// x 1279 needs its left edge at 1280 - 220 = 1060 or less, and the press at (5000, -300) must
// still end with its top edge at 0 or further down.
TEST(menu_Open, TheMenuStaysInsideTheAnchorOrOpensAtThePoint) {
    const std::vector<MenuItemKind> kinds{MenuItemKind::Delete, MenuItemKind::ArchiveUnarchive,
                                          MenuItemKind::Rename, MenuItemKind::MoveUp,
                                          MenuItemKind::MoveDown};
    struct Row {
        const char* name;
        Rect anchor;
        Point point;
    };
    const Rect window{0, 0, 1280, 800};
    // The last row has an anchor that does not start at (0, 0), so the fit has to hold against the
    // anchor's own edges.
    const Row rows[] = {
        {"top left", window, {10, 10}},
        {"bottom right corner", window, {1279, 799}},
        {"beyond the window", window, {5000, -300}},
        {"offset window", Rect{100, 50, 700, 450}, {690, 440}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto opened =
            app::open_context_menu(app::subject::Channel{"c"}, kinds, row.anchor, row.point);
        // popup_rect() gives an optional, so the menu must be known to be open before the result
        // is dereferenced.
        ASSERT_TRUE(opened.menu.is_open());
        Rect popup = *opened.menu.popup_rect();
        EXPECT_DOUBLE_EQ(popup.width(), 220);
        EXPECT_GE(popup.x0, row.anchor.x0);
        EXPECT_GE(popup.y0, row.anchor.y0);
        EXPECT_LE(popup.x1, row.anchor.x1);
        EXPECT_LE(popup.y1, row.anchor.y1);
    }

    // An empty anchor (a window not laid out yet) opens at the point itself.
    auto loose = app::open_context_menu(app::subject::Channel{"c"}, kinds, Rect{}, {5000, -300});
    // With nothing to fit into, x 5000 and y -300 come back unchanged, although the same point is
    // moved inside the window in the table above.
    ASSERT_TRUE(loose.menu.is_open());
    EXPECT_DOUBLE_EQ(loose.menu.popup_rect()->x0, 5000);
    EXPECT_DOUBLE_EQ(loose.menu.popup_rect()->y0, -300);
}

// The row goes up one place by the keyboard and down again by the pointer, so both ways of
// choosing are covered and the whole order must end exactly as it began.
TEST_F(menu_Host, MoveUpAndDownReorderTheRowWithKeysAndPointer) {
    auto before = channel_order();
    // Gives the index of an id in the order, or the order's size when the id is absent.
    auto at = [](const std::vector<std::string>& order, const std::string& id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    choose_with_keys(MenuItemKind::MoveUp);
    EXPECT_FALSE(chat().context_menu);
    auto moved_up = channel_order();
    // One place only: a row at index 3, say, must now be at index 2. This needs c_random not to be
    // the first row of the demo workspace.
    EXPECT_EQ(at(moved_up, "c_random"), at(before, "c_random") - 1);
    // right_click looks targets up in the last painted frame, and the row has just moved, so the
    // sidebar is painted again before the next press.
    frame();

    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    choose_with_pointer(MenuItemKind::MoveDown);
    EXPECT_FALSE(chat().context_menu);
    EXPECT_EQ(channel_order(), before);
}

// Archiving takes effect as soon as the item is chosen, while Delete first raises a question, so
// answer_delete must follow before the channel is gone.
TEST_F(menu_Host, ArchiveThenUnarchiveAndDeleteAChannel) {
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    choose_with_pointer(MenuItemKind::ArchiveUnarchive);
    // An archived channel stays in the list with a flag set. The lookup is dereferenced next, so a
    // missing channel has to stop the test here.
    ASSERT_TRUE(chat().find_channel("c_random"));
    EXPECT_TRUE(chat().find_channel("c_random")->archived);
    // The channel was archived from its row without being opened, so the open channel must not
    // change.
    EXPECT_EQ(chat().current_channel, "c_crit");

    // Archived rows leave the sidebar; the menu's run still unarchives by id.
    chat().run_context_menu_item(app::subject::Channel{"c_random"}, MenuItemKind::ArchiveUnarchive,
                                 host().doc());
    EXPECT_FALSE(chat().find_channel("c_random")->archived);
    frame();

    // Deleting the open channel leaves no channel open, whichever way it is chosen.
    ASSERT_TRUE(right_click(target::Channel{"c_crit"}));
    choose_with_keys(MenuItemKind::Delete);
    answer_delete();
    EXPECT_FALSE(chat().find_channel("c_crit"));
    EXPECT_NE(chat().current_channel, "c_crit");
}

// Choosing Rename changes no name by itself: it stores the subject in renaming and fills
// rename_input with the current name. Enter then commits the text of the field.
TEST_F(menu_Host, RenameFromTheMenuOpensTheRenameField) {
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    choose_with_pointer(MenuItemKind::Rename);
    ASSERT_TRUE(chat().renaming);
    EXPECT_EQ(*chat().renaming, app::MenuSubject(app::subject::Channel{"c_random"}));
    EXPECT_EQ(chat().rename_input.text(), "random");
    frame();
    // The field already holds "random" and typing adds at its end, which gives "random-two"; if
    // the old text were selected on opening, the result would be "-two".
    host().type_text("-two");
    host().press_key(input::NamedKey::Enter);
    EXPECT_EQ(chat().find_channel("c_random")->name, "random-two");
}

// Collapse is a toggle, so choosing it twice, once by each means, brings the category back to its
// first state. The delete comes last because the earlier steps need the category's header and add
// button.
TEST_F(menu_Host, TheCategoryMenuCollapsesCreatesAndDeletes) {
    ASSERT_TRUE(right_click(target::CategoryToggle{"cat_acme_voice"}));
    choose_with_keys(MenuItemKind::CollapseExpand);
    EXPECT_TRUE(chat().find_category("cat_acme_voice")->collapsed);
    frame();
    ASSERT_TRUE(right_click(target::CategoryToggle{"cat_acme_voice"}));
    choose_with_pointer(MenuItemKind::CollapseExpand);
    EXPECT_FALSE(chat().find_category("cat_acme_voice")->collapsed);
    frame();

    // From the add button: the button's category, and the new row opens in the rename field.
    auto before = chat().channels.size();
    ASSERT_TRUE(right_click(target::AddChannel{"ws_acme", "cat_acme_voice"}));
    choose_with_pointer(MenuItemKind::NewVoiceChannel);
    ASSERT_EQ(chat().channels.size(), before + 1);
    ASSERT_TRUE(chat().renaming);
    ASSERT_TRUE(std::holds_alternative<app::subject::Channel>(*chat().renaming));
    // The id of the new channel is not known beforehand, so it is read from the rename subject.
    // The check before this matters because std::get throws when the variant holds another type.
    auto created = chat().find_channel(std::get<app::subject::Channel>(*chat().renaming).id);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "New Voice");
    EXPECT_EQ(created->kind, model::ChannelKind::Voice);
    EXPECT_EQ(created->category, "cat_acme_voice");
    // Ends the rename of the new channel, so that it is over before keys are sent to the next
    // menu.
    host().press_key(input::NamedKey::Escape);
    frame();

    ASSERT_TRUE(right_click(target::CategoryToggle{"cat_acme_voice"}));
    choose_with_keys(MenuItemKind::Delete);
    answer_delete();
    EXPECT_FALSE(chat().find_category("cat_acme_voice"));
    // Its channels stay, outside any category.
    ASSERT_TRUE(chat().find_channel("c_huddle"));
    // Checks only that the channel no longer refers to the deleted category, and leaves open what
    // stands in its place.
    EXPECT_NE(chat().find_channel("c_huddle")->category, "cat_acme_voice");
}

// A press on the main area stands for the whole workspace, so the new category must belong to
// ws_acme. As with a new channel, it is found through the rename subject that creating it leaves
// behind.
TEST_F(menu_Host, TheWorkspaceMenuCreatesACategoryAndRenamesIt) {
    auto before = chat().categories.size();
    ASSERT_TRUE(right_click(target::FocusMain{}));
    choose_with_keys(MenuItemKind::NewCategory);
    ASSERT_EQ(chat().categories.size(), before + 1);
    ASSERT_TRUE(chat().renaming);
    ASSERT_TRUE(std::holds_alternative<app::subject::Category>(*chat().renaming));
    auto created = chat().find_category(std::get<app::subject::Category>(*chat().renaming).id);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->name, "New Category");
    EXPECT_EQ(created->workspace, "ws_acme");
}

// Pins, unpins, edits and then deletes m_me2, in that order because the delete takes its row away.
// m_me1 then serves for a delete in the middle of an edit.
TEST_F(menu_Host, TheMessageMenuPinsEditsAndDeletes) {
    ASSERT_TRUE(right_click(target::MessageMenu{"m_me2"}));
    choose_with_pointer(MenuItemKind::PinUnpin);
    EXPECT_TRUE(chat().find_message("m_me2")->pinned);
    frame();
    ASSERT_TRUE(right_click(target::MessageMenu{"m_me2"}));
    choose_with_keys(MenuItemKind::PinUnpin);
    EXPECT_FALSE(chat().find_message("m_me2")->pinned);
    frame();

    // Someone else's message (its row offers no menu): "Edit message" does nothing.
    chat().run_context_menu_item(app::subject::Message{"m_juno"}, MenuItemKind::EditMessage,
                                 host().doc());
    EXPECT_FALSE(chat().editing);

    ASSERT_TRUE(right_click(target::MessageMenu{"m_me2"}));
    choose_with_keys(MenuItemKind::EditMessage);
    EXPECT_EQ(chat().editing, "m_me2");
    // Leaving the edit gives the message its normal row back, and the frame below paints that row
    // so that it can be pressed again.
    host().press_key(input::NamedKey::Escape);
    EXPECT_FALSE(chat().editing);
    frame();

    ASSERT_TRUE(right_click(target::MessageMenu{"m_me2"}));
    choose_with_pointer(MenuItemKind::DeleteMessage);
    answer_delete();
    EXPECT_FALSE(chat().find_message("m_me2"));
    frame();

    // Deleting the message being edited (its row is then the edit box, so run directly) ends
    // the edit, so keys do not go to a box that is no longer drawn.
    chat().start_edit("m_me1");
    // Without an edit under way first, the final check that editing is empty would prove nothing.
    ASSERT_EQ(chat().editing, "m_me1");
    chat().run_context_menu_item(app::subject::Message{"m_me1"}, MenuItemKind::DeleteMessage,
                                 host().doc());
    answer_delete();
    EXPECT_FALSE(chat().find_message("m_me1"));
    EXPECT_FALSE(chat().editing);
}

// Covers a list that changes while a menu is open: the item must work from the message id and the
// document it is given, not from the message still being in the app's list.
TEST_F(menu_Host, PinningAMessageNoLongerListedPinsIt) {
    ASSERT_TRUE(right_click(target::MessageMenu{"m_me2"}));
    auto kept = chat().messages;
    std::erase_if(kept, [](const doc::Message& m) { return m.id == "m_me2"; });
    // Takes the message out of the app's list by hand, with no delete run, which differs from the
    // list after a real delete.
    chat().set_messages_by_hand(std::move(kept));
    chat().run_context_menu_item(app::subject::Message{"m_me2"}, MenuItemKind::PinUnpin,
                                 host().doc());
    // The message is found again after the pin although it was taken out above, so the run must
    // also have brought the list up to date.
    ASSERT_TRUE(chat().find_message("m_me2"));
    EXPECT_TRUE(chat().find_message("m_me2")->pinned);
}

TEST_F(menu_Host, EscapeClosesTheMenuAndNothingElse) {
    // The demo opens with a thread showing. The test depends on it, since an Escape that went too
    // far would close that thread.
    ASSERT_TRUE(chat().thread_parent);
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    frame();
    // True means the key was used, here by the menu.
    EXPECT_TRUE(host().press_key(input::NamedKey::Escape));
    EXPECT_FALSE(chat().context_menu);
    EXPECT_TRUE(chat().thread_parent) << "the first Escape closes only the menu";
    EXPECT_TRUE(chat().find_channel("c_random"));
}

// Refusal is checked at two levels: the items show disabled in an open menu, and running an item
// directly, past the menu, changes nothing either.
TEST_F(menu_Host, WithoutWritePermissionTheMenuOpensButItemsChangeNothing) {
    host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    // A frame is painted under the new permissions before can_write() is read and the menus are
    // opened.
    frame();
    ASSERT_FALSE(chat().can_write());
    // The heads mark the state of the document. Comparing them after each row catches a recorded
    // change of whatever sort, not just the one the row tried to make.
    auto heads = host().doc().heads();
    auto order = channel_order();

    struct Row {
        const char* name;
        app::UiTarget hit;
        MenuItemKind kind;
        bool with_keys;
    };
    const Row rows[] = {
        {"delete a channel with the pointer", target::Channel{"c_random"}, MenuItemKind::Delete,
         false},
        {"move a channel up with the keys", target::Channel{"c_random"}, MenuItemKind::MoveUp,
         true},
        {"archive a channel", target::Channel{"c_random"}, MenuItemKind::ArchiveUnarchive, false},
        {"rename a channel", target::Channel{"c_random"}, MenuItemKind::Rename, true},
        {"collapse a category", target::CategoryToggle{"cat_acme_voice"},
         MenuItemKind::CollapseExpand, false},
        {"new text channel", target::CategoryToggle{"cat_acme_voice"}, MenuItemKind::NewTextChannel,
         true},
        {"pin a message", target::MessageMenu{"m_me2"}, MenuItemKind::PinUnpin, false},
        {"delete a message", target::MessageMenu{"m_me2"}, MenuItemKind::DeleteMessage, true},
        {"edit a message", target::MessageMenu{"m_me2"}, MenuItemKind::EditMessage, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Opening the menu is still allowed without write permission; the limit lies on its items.
        ASSERT_TRUE(right_click(row.hit));
        // The item shows disabled: the pointer cannot choose it and the keys pass over it.
        EXPECT_FALSE(chat().context_menu->menu.items().at(position_of(row.kind)).enabled);
        // The keyboard helper presses the arrow once per place up to the item, but disabled items
        // are passed over, so Enter cannot land on the wanted one.
        if (row.with_keys) {
            choose_with_keys(row.kind);
        } else {
            choose_with_pointer(row.kind);
        }
        // A refused choice may leave the menu open. Escape is sent just in that case, because with
        // no menu open it would reach something else, such as the open thread.
        if (chat().context_menu) host().press_key(input::NamedKey::Escape);
        EXPECT_FALSE(chat().context_menu);
        EXPECT_EQ(host().doc().heads(), heads);
        // Starting a rename or an edit changes no document, so the heads would not show it and
        // both states are checked on their own.
        EXPECT_FALSE(chat().renaming);
        EXPECT_FALSE(chat().editing);
        frame();
    }
    EXPECT_EQ(channel_order(), order);

    // Run directly, an item still refuses.
    chat().run_context_menu_item(app::subject::Workspace{"ws_acme"}, MenuItemKind::NewCategory,
                                 host().doc());
    // The permission is checked in the run itself, so callers that do not come through a disabled
    // item are held back too.
    EXPECT_EQ(host().doc().heads(), heads);
    EXPECT_FALSE(chat().renaming);
}

// Compares the regions of a frame without the menu to those of a frame with it, then reads a pixel
// to show that the menu is nevertheless painted on top.
TEST_F(menu_Host, TheOpenMenuIsPaintedLastAndPushesNoRegion) {
    frame();
    auto without = chat().hit_regions;
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    // Kept as a copy, to be compared with the place of the second menu after the press on the
    // category.
    Rect popup = *chat().context_menu_rect();
    frame();
    // Nothing covers the regions: the menu answers its own input, so a secondary press beside
    // it still finds the row there and opens that row's menu.
    EXPECT_EQ(chat().hit_regions, without);
    ASSERT_TRUE(right_click(target::CategoryToggle{"cat_acme_main"}));
    EXPECT_EQ(chat().context_menu->subject,
              app::MenuSubject(app::subject::Category{"cat_acme_main"}));
    // A different rectangle shows that a new menu opened at the new press, rather than the old one
    // staying with another subject.
    EXPECT_NE(*chat().context_menu_rect(), popup);
    frame();

    // The popover lies over what the frame painted before, and is gone once closed.
    auto popover = pelk_ui::theme::Theme::dark().popover;
    Rect now = *chat().context_menu_rect();
    // Reads one pixel at the middle of the popup's width, 3 units below its top edge, where its
    // background shows. The rectangle is held in now, so the same spot can be read after the menu
    // has closed.
    auto sample = [&] {
        return host().pixel(static_cast<int>(now.center().x), static_cast<int>(now.y0 + 3));
    };
    ASSERT_TRUE(sample());
    // Both sides get full alpha, so the comparison is about colour alone.
    EXPECT_EQ(sample()->with_alpha(1.0f), popover.with_alpha(1.0f));
    host().press_key(input::NamedKey::Escape);
    // Closing the menu does not repaint by itself in this test's terms: the pixel is compared
    // after a frame drawn without the popover.
    frame();
    EXPECT_NE(sample()->with_alpha(1.0f), popover.with_alpha(1.0f));
}

// Runs the painter alone against a recording scene, so what is recorded comes from the menu and
// not from the window behind it.
TEST_F(menu_Host, ThePainterDrawsTheItemsInOrder) {
    ASSERT_TRUE(right_click(target::Channel{"c_random"}));
    pelk_ui::surface::RecordingScene scene;
    pelk_ui::text_render::TextRenderer text;
    auto theme = pelk_ui::theme::Theme::dark();
    std::vector<app::HitRegion> regions;
    // The canvas writes into the local regions list instead of the app's own, which lets the test
    // see whether the painter adds a region.
    views::Canvas canvas{views::Paint{scene, text, theme, pelk_ui::Affine::identity()}, regions};
    views::draw_context_menu(chat(), canvas);
    auto texts = scene.texts();
    std::vector<std::string> drawn_labels;
    // The scene can hold texts besides the labels, so just those matching a label are kept, in
    // drawing order. The comparison after the loop then fails on a missing, repeated or misplaced
    // label.
    for (const auto& t : texts) {
        auto l = labels();
        if (std::find(l.begin(), l.end(), t) != l.end()) drawn_labels.push_back(t);
    }
    EXPECT_EQ(drawn_labels, labels());
    // The painter must add no region: the menu handles its own input, and a region here would
    // cover the rows beneath it.
    EXPECT_TRUE(regions.empty());

    host().press_key(input::NamedKey::Escape);
    // The canvas is used again, so the first drawing is cleared; whatever is recorded from here on
    // comes from the second call.
    scene.clear();
    views::draw_context_menu(chat(), canvas);
    EXPECT_TRUE(scene.ops().empty());
}

}  // namespace
