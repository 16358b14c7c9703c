/*
 * Drives the context menu, avatar, button, tooltip and video player without a window. Input events
 * are built by hand and passed to the widgets, whose answers and state are then checked. Drawing
 * goes to a RecordingScene, which keeps the operations in order so that their shapes, colours and
 * texts can be compared. Time, where it matters, comes from a variable that the test advances.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/widget/avatar.hpp"
#include "pelk_ui/widget/button.hpp"
#include "pelk_ui/widget/context_menu.hpp"
#include "pelk_ui/widget/tooltip.hpp"
#include "pelk_ui/widget/video_player.hpp"

using namespace pelk_ui;
using namespace pelk_ui::widget;
using input::NamedKey;

namespace {

// Builds a key event with just the key set; the other fields keep their defaults.
input::Key key(NamedKey k) {
    input::Key e;
    e.key = k;
    return e;
}

// Three items in a fixed order that the tests refer to by index: 0 Delete, 1 Archive, 2 Rename.
// The pointer test also relies on the row height of 44. The Delete action keeps the raw pointer,
// so the counter must outlive the menu; with null nothing is counted.
context_menu::ContextMenu channel_menu(int* activations = nullptr) {
    using context_menu::MenuItem;
    context_menu::ContextMenu menu(44, 220, 1);
    menu.push(MenuItem::destructive_item("Delete", [activations] {
                  if (activations) ++*activations;
              }).with_icon(context_menu::icon::kDelete));
    menu.push(MenuItem::plain("Archive / unarchive").with_icon(context_menu::icon::kArchive));
    menu.push(MenuItem::plain("Rename").with_icon(context_menu::icon::kEdit));
    return menu;
}

TEST(toolkit_ContextMenu, KeyboardNavigationWrapsAndChooses) {
    int activations = 0;
    auto menu = channel_menu(&activations);
    menu.open_at(100, 100);
    EXPECT_TRUE(menu.is_open());
    struct Row {
        NamedKey key;
        std::optional<std::size_t> highlight;
    };
    // The rows form one sequence, each starting from the highlight the previous one left. The
    // first ArrowDown goes from no highlight to 0, the fourth wraps from 2 to 0, and ArrowUp wraps
    // from 0 back to 2.
    for (Row row : {Row{NamedKey::ArrowDown, 0}, Row{NamedKey::ArrowDown, 1},
                    Row{NamedKey::ArrowDown, 2}, Row{NamedKey::ArrowDown, 0},
                    Row{NamedKey::ArrowUp, 2}, Row{NamedKey::Home, 0}, Row{NamedKey::End, 2}}) {
        auto r = menu.handle_event(key(row.key), {});
        EXPECT_TRUE(r.used);
        EXPECT_EQ(menu.highlighted(), row.highlight);
    }
    menu.handle_event(key(NamedKey::Home), {});
    // Enter chooses the highlighted item, which Home has just set to 0. Choosing runs the item's
    // action exactly once and closes the menu.
    auto chosen = menu.handle_event(key(NamedKey::Enter), {});
    EXPECT_EQ(chosen.chosen, std::optional<std::size_t>(0));
    EXPECT_FALSE(chosen.open);
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(activations, 1);
}

TEST(toolkit_ContextMenu, PointerChoosesAndOutsidePressDismisses) {
    auto menu = channel_menu();
    menu.open_at(100, 100);
    Rect second = *menu.popup_rect();
    // 6 of padding plus one row of 44 leads to the top of the second row, and 20 more lands well
    // inside it.
    Point inside_second{second.x0 + 20, second.y0 + 6 + 44 + 20};
    menu.handle_event(input::PointerMove{inside_second}, {});
    EXPECT_EQ(menu.highlighted(), std::optional<std::size_t>(1));
    // The release of the press that opened the menu chooses nothing.
    auto release = menu.handle_event(
        input::PointerButton{input::Button::Secondary, false, inside_second, 1}, {});
    EXPECT_EQ(release.chosen, std::nullopt);
    auto press =
        menu.handle_event(input::PointerButton{input::Button::Primary, true, inside_second, 1}, {});
    EXPECT_EQ(press.chosen, std::optional<std::size_t>(1));

    auto other = channel_menu();
    other.open_at(100, 100);
    auto outside =
        other.handle_event(input::PointerButton{input::Button::Primary, true, {5, 5}, 1}, {});
    // A press outside closes the menu but is reported as not used, so the caller can still pass it
    // to whatever lies there.
    EXPECT_FALSE(outside.used);
    EXPECT_FALSE(outside.open);
    EXPECT_EQ(outside.chosen, std::nullopt);
    // Scale: physical coordinates are divided.
    auto scaled = channel_menu();
    scaled.open_at(100, 100);
    // With scale 2.0 the doubled position halves back to the same point in the second row, hence
    // index 1 again.
    auto hit = scaled.handle_event(
        input::PointerButton{
            input::Button::Primary, true, {2 * inside_second.x, 2 * inside_second.y}, 1},
        {}, 2.0);
    EXPECT_EQ(hit.chosen, std::optional<std::size_t>(1));
}

TEST(toolkit_ContextMenu, OpensClampedInsideBoundsAndEscapeCloses) {
    auto menu = channel_menu();
    Rect bounds{0, 0, 400, 300};
    // Unclamped, the menu would reach x = 390 + 220 = 610 and at least y = 290 + 3 * 44 = 422, far
    // beyond the 400 x 300 bounds.
    menu.open_at_clamped(390, 290, bounds);
    Rect popup = *menu.popup_rect();
    EXPECT_GE(popup.x0, bounds.x0);
    EXPECT_LE(popup.x1, bounds.x1);
    EXPECT_LE(popup.y1, bounds.y1);
    EXPECT_GE(popup.y0, bounds.y0);
    // Opening again while already open moves the popup; no close is needed in between.
    menu.open_at_clamped(-50, -50, bounds);
    EXPECT_GE(menu.popup_rect()->x0, 0);
    EXPECT_GE(menu.popup_rect()->y0, 0);
    auto r = menu.handle_event(key(NamedKey::Escape), {});
    EXPECT_TRUE(r.used);
    EXPECT_FALSE(menu.is_open());
    // A closed menu has neither a popup rectangle nor an accessibility node, so both must be
    // tested before they are dereferenced.
    EXPECT_FALSE(menu.popup_rect());
    EXPECT_FALSE(menu.accessibility());
}

TEST(toolkit_ContextMenu, AccessibilityItemsAndSemanticActions) {
    auto menu = channel_menu();
    menu.open_at(10, 10);
    auto node = menu.accessibility();
    ASSERT_TRUE(node);
    ASSERT_EQ(node->children.size(), 3u);
    EXPECT_EQ(node->children[2].identifier, "context-menu:item:2");
    EXPECT_EQ(node->children[2].label, "Rename");
    // The node id is the hash of the identifier text, so it stays the same for as long as the item
    // keeps its index.
    EXPECT_EQ(node->children[0].id, a11y::hash_part(a11y::kFnvOffset, "context-menu:item:0"));
    // An index past the last item and a number with trailing text, as in "1x", must both be
    // refused instead of being read as some nearby item.
    EXPECT_FALSE(
        menu.perform_semantic_action("context-menu:item:9", {a11y::action::kClick, {}}).used);
    EXPECT_FALSE(
        menu.perform_semantic_action("context-menu:item:1x", {a11y::action::kClick, {}}).used);
    // Focus only moves the highlight; the click further down is what chooses and closes.
    EXPECT_TRUE(
        menu.perform_semantic_action("context-menu:item:1", {a11y::action::kFocus, {}}).used);
    EXPECT_EQ(menu.highlighted(), std::optional<std::size_t>(1));
    auto r = menu.perform_semantic_action("context-menu:item:2", {a11y::action::kClick, {}});
    EXPECT_EQ(r.chosen, std::optional<std::size_t>(2));
    EXPECT_FALSE(menu.is_open());
}

TEST(toolkit_ContextMenu, DrawsItemsWithIconsInsideThePopup) {
    auto menu = channel_menu();
    menu.open_at(10, 10);
    surface::RecordingScene scene;
    text_render::TextRenderer renderer;
    menu.draw(scene, renderer, theme::Theme::dark(), Affine::identity());
    // Each icon comes right before its label, in item order, and the exact comparison also rules
    // out any further text.
    EXPECT_EQ(scene.texts(), (std::vector<std::string>{"🗑", "Delete", "🗄",
                                                       "Archive / unarchive", "✎", "Rename"}));
}

TEST(toolkit_Avatar, InitialsTable) {
    struct Row {
        const char* name;
        const char* initials;
    };
    // The initials come from the first and the last word, so "grace brewster hopper" gives GH.
    // Leading symbols are skipped, a word without a letter adds nothing, and accented letters are
    // capitalised as whole characters.
    for (Row row :
         {Row{"Ada Lovelace", "AL"}, Row{"ada", "A"}, Row{"  grace  brewster hopper ", "GH"},
          Row{"", ""}, Row{"   ", ""}, Row{"élodie durand", "ÉD"}, Row{"@bot helper", "BH"},
          Row{"🙂 Zed", "Z"}, Row{"R2 D2", "RD"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(avatar::Avatar::initials_for_name(row.name), row.initials);
    }
}

TEST(toolkit_Avatar, DrawsADiscAndCentredInitials) {
    surface::RecordingScene scene;
    text_render::TextRenderer renderer;
    avatar::Avatar::draw_at(scene, renderer, Affine::identity(), {10, 10, 42, 42}, "AL",
                            Color::rgb8(80, 100, 230));
    ASSERT_EQ(scene.ops().size(), 2u);
    auto disc = std::get<surface::op::FillCircle>(scene.ops()[0]);
    // The rectangle runs from 10 to 42 on both axes: the centre is (10 + 42) / 2 = 26 and the
    // radius 32 / 2 = 16.
    EXPECT_EQ(disc.center, (Point{26, 26}));
    EXPECT_EQ(disc.radius, 16);
    auto text = std::get<surface::op::DrawText>(scene.ops()[1]);
    // The transform's e is the horizontal offset, so adding half the text width gives the middle
    // of the text.
    EXPECT_NEAR(text.transform.e + text.size.width / 2, 26, 0.01);
    EXPECT_EQ(text.color, (Color{1, 1, 1, 1}));
}

TEST(toolkit_Button, DisabledAndStylesChangeTheFill) {
    theme::Theme theme = theme::Theme::dark();
    text_render::TextRenderer renderer;
    // Draws into a fresh scene and returns the colour of the first operation. std::get throws if
    // that is not a rounded rectangle, so the fill has to be drawn before anything else.
    auto fill_of = [&](const button::Button& b) {
        surface::RecordingScene scene;
        b.draw(scene, renderer, theme, Affine::identity(), {0, 0, 60, 30});
        return std::get<surface::op::FillRoundedRect>(scene.ops()[0]).color;
    };
    button::Button plain("Send", 13);
    EXPECT_EQ(fill_of(plain), theme.button_fill);
    EXPECT_EQ(fill_of(button::Button("Leave", 13).with_style(button::ButtonStyle::Destructive)),
              theme.danger);
    // Only a difference from the normal fill is required, which leaves the exact disabled and
    // hovered shades free to change.
    EXPECT_NE(fill_of(button::Button("x", 13).with_disabled(true)), theme.button_fill);
    EXPECT_NE(fill_of(button::Button("x", 13).with_hovered(true)), theme.button_fill);
}

TEST(toolkit_Tooltip, ShowsAfterTheDelayWithAnInjectedClock) {
    using namespace std::chrono_literals;
    tooltip::Clock::time_point now{};
    // The host reads time through this lambda, which captures now by reference, so changing now is
    // enough to pass time.
    tooltip::TooltipHost host([&] { return now; }, 500ms);
    tooltip::Tooltip send{"Send message", {0, 0, 40, 40}};
    EXPECT_TRUE(host.on_pointer(send));
    EXPECT_TRUE(host.is_pending());
    EXPECT_FALSE(host.on_pointer(send));  // same candidate: no change
    // 499 ms is one short of the delay, and the next millisecond reaches it exactly: the delay
    // counts as over at 500, not after it.
    now += 499ms;
    EXPECT_FALSE(host.tick());
    now += 1ms;
    EXPECT_TRUE(host.tick());
    EXPECT_TRUE(host.is_shown());
    EXPECT_EQ(host.text(), std::optional<std::string>("Send message"));
    // Moving to another target while one is shown switches at once.
    EXPECT_TRUE(host.on_pointer(tooltip::Tooltip{"Attach", {50, 0, 90, 40}}));
    EXPECT_TRUE(host.is_shown());
    // An empty candidate means that the pointer is over no target; it hides the tooltip at once
    // and leaves nothing pending.
    EXPECT_TRUE(host.on_pointer(std::nullopt));
    EXPECT_FALSE(host.is_shown());
    EXPECT_FALSE(host.is_pending());
}

TEST(toolkit_Tooltip, DrawStaysInsideTheBounds) {
    surface::RecordingScene scene;
    text_render::TextRenderer renderer;
    Rect bounds{0, 0, 300, 200};
    // The anchor fills the bottom right corner of the bounds, so there is no room below it and a
    // long text cannot extend to the right.
    tooltip::draw_hover_tooltip(scene, renderer, theme::Theme::dark(), Affine::identity(),
                                "A fairly long tooltip text", {280, 180, 300, 200}, bounds);
    bool found = false;
    for (const auto& op : scene.ops()) {
        if (auto* box = std::get_if<surface::op::FillRoundedRect>(&op)) {
            // The popover colour picks out the tooltip's box among the rounded rectangles. Without
            // the found flag the test would pass even if no box were drawn.
            if (box->color != theme::Theme::dark().popover) continue;
            found = true;
            EXPECT_GE(box->rect.x0, 0);
            EXPECT_LE(box->rect.x1, 300);
            EXPECT_LE(box->rect.y1, 200);
            EXPECT_LE(box->rect.y1, 180);  // flipped above the anchor
        }
    }
    EXPECT_TRUE(found);
}

TEST(toolkit_VideoPlayer, ShowsTheLatestPictureItIsFed) {
    video_player::VideoPlayer player;
    std::vector<std::uint8_t> frame = {1, 2, 3};
    EXPECT_FALSE(player.feed_frame(frame));  // no decoder
    int calls = 0;
    player.set_decoder(
        [&calls](std::span<const std::uint8_t> bytes) -> std::optional<video_player::Picture> {
            ++calls;
            if (bytes.size() < 3) return std::nullopt;  // needs more data
            return video_player::Picture{2, 1, std::vector<std::uint8_t>(8, bytes[0])};
        });
    EXPECT_FALSE(player.feed_frame(std::vector<std::uint8_t>{9}));
    EXPECT_FALSE(player.has_picture());
    EXPECT_TRUE(player.feed_frame(frame));
    // take_changed reports a new picture once and resets itself, so a second call without a new
    // picture answers false.
    EXPECT_TRUE(player.take_changed());
    EXPECT_FALSE(player.take_changed());
    auto first = player.picture()->id;
    EXPECT_TRUE(player.show_picture(1, 1, std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_NE(player.picture()->id, first);
    // A 4 x 4 picture needs 64 bytes, so two are refused.
    EXPECT_FALSE(player.show_picture(4, 4, std::vector<std::uint8_t>{1, 2}));  // size mismatch
    // The player needs its rectangle before draw, which then emits a single image operation
    // carrying the current picture's id.
    player.apply_layout({0, 0, 64, 48});
    surface::RecordingScene scene;
    player.draw(scene, Affine::identity());
    ASSERT_EQ(scene.ops().size(), 1u);
    EXPECT_EQ(std::get<surface::op::DrawImage>(scene.ops()[0]).image_id, player.picture()->id);
    EXPECT_EQ(player.state(), video_player::PlaybackState::Showing);
    player.clear();
    EXPECT_EQ(player.state(), video_player::PlaybackState::Idle);
}

}  // namespace
