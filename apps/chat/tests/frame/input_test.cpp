// Input events through the headless host: keys, keyboard focus, the wheel, presses and the
// context menu's first look at every event. The regions under the pointer are laid out by
// hand after each frame, so each case shows only what it needs.

#include <functional>

#include <gtest/gtest.h>

#include <limits>

#include "doc/access.hpp"
#include "doc/readers.hpp"
#include "frame_fixture.hpp"

namespace {

using app::UiTarget;
using frame_test::Host;
using pelk_ui::Point;
using pelk_ui::Rect;
using pelk_ui::input::Key;
using pelk_ui::input::Modifiers;
using pelk_ui::input::NamedKey;
namespace target = app::target;

// Sets only the key, so the modifiers keep their defaults. The argument is either a named key or
// the text a key types, and a space can come as either one.
Key key(std::variant<NamedKey, std::string> which) {
    Key k;
    k.key = std::move(which);
    return k;
}

// Five things are open at once and each Escape may close exactly one of them. The thread is
// already open after the first frame, so the test only asserts it and opens the other four itself.
TEST(frame_Input, EscapeClosesOneThingTopmostFirst) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    chat.attachment_panel_open = true;
    chat.reaction_picker_open = true;
    chat.reaction_picker_for = "m_concept";
    chat.edit_history_for = "m_concept";
    chat.call_state.in_call = true;
    chat.call_state.expanded = true;
    chat.thread_composer_focused = true;
    ASSERT_TRUE(chat.thread_parent.has_value());

    struct Step {
        const char* closes;
        std::function<bool()> still_open;
    };
    // The order of the rows is the expected closing order, topmost first. The lambdas capture by
    // reference, so each call reads the state as it is after the latest press.
    const Step steps[] = {
        {"the attachment panel", [&] { return chat.attachment_panel_open; }},
        {"the reaction picker",
         [&] { return chat.reaction_picker_open || chat.reaction_picker_for.has_value(); }},
        {"the edit history", [&] { return chat.edit_history_for.has_value(); }},
        {"the expanded call", [&] { return chat.call_state.expanded; }},
        {"the thread",
         [&] { return chat.thread_parent.has_value() || chat.thread_composer_focused; }},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].closes);
        chat.state_changed = false;
        EXPECT_TRUE(host.host().press_key(NamedKey::Escape));
        EXPECT_FALSE(steps[i].still_open());
        // Checking the rows still to come makes a press that closes two layers fail at the step
        // where it happens.
        for (std::size_t later = i + 1; later < std::size(steps); ++later)
            EXPECT_TRUE(steps[later].still_open());
    }
    EXPECT_TRUE(chat.call_state.in_call);  // collapsed, not left
    // The sixth press finds nothing left to close, and Escape reports that by returning false.
    EXPECT_FALSE(host.host().press_key(NamedKey::Escape));
}

TEST(frame_Input, TabAndShiftTabWalkTheTargetsAndWrap) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    // The order of this list is the Tab order, and the keyboard focus is an index into it.
    chat.hit_regions = {{Rect{0, 0, 10, 10}, target::JumpToLatest{}},
                        {Rect{20, 0, 30, 10}, target::Attach{}},
                        {Rect{40, 0, 50, 10}, target::StartCall{}}};
    Modifiers shift;
    shift.shift = true;

    struct Step {
        bool backwards;
        // No value means that nothing has the keyboard focus yet.
        std::optional<std::size_t> from;
        std::size_t to;
    };
    // With three targets, Tab from 2 wraps to 0 and Shift+Tab from 0 wraps to 2. From no focus,
    // Tab starts at the first target and Shift+Tab at the last.
    const Step steps[] = {
        {false, std::nullopt, 0}, {false, 0, 1}, {false, 2, 0},
        {true, std::nullopt, 2},  {true, 0, 2},  {true, 2, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << (step.backwards ? "Shift+Tab from " : "Tab from ")
                                        << (step.from ? std::to_string(*step.from) : "none"));
        // The focus is written directly, so no row depends on where the one before it ended.
        chat.keyboard_focus = step.from;
        EXPECT_TRUE(host.host().press_key(NamedKey::Tab, step.backwards ? shift : Modifiers{}));
        EXPECT_EQ(chat.keyboard_focus, step.to);
    }

    // The last row left the focus on 1. With no targets there is no index to wrap to, so the focus
    // must be cleared, yet the Tab still counts as handled.
    chat.hit_regions.clear();
    EXPECT_TRUE(host.host().press_key(NamedKey::Tab));
    EXPECT_EQ(chat.keyboard_focus, std::nullopt);
}

TEST(frame_Input, TabOntoAComposerMakesItTheActiveInput) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    // Three Tabs visit these in order: the thread's composer, the main one, then a target that is
    // no composer.
    chat.hit_regions = {{Rect{0, 0, 10, 10}, target::FocusThread{}},
                        {Rect{20, 0, 30, 10}, target::FocusMain{}},
                        {Rect{40, 0, 50, 10}, target::Send{}}};
    host.host().press_key(NamedKey::Tab);
    // The flag on the chat and the focus of the two inputs have to change together, or typed text
    // could land in a composer other than the one marked active.
    EXPECT_TRUE(chat.thread_composer_focused);
    EXPECT_TRUE(chat.thread_composer.is_focused());
    EXPECT_FALSE(chat.composer.is_focused());
    host.host().press_key(NamedKey::Tab);
    EXPECT_FALSE(chat.thread_composer_focused);
    EXPECT_TRUE(chat.composer.is_focused());
    EXPECT_FALSE(chat.thread_composer.is_focused());
    // Send is not a composer, so neither input may keep the focus.
    host.host().press_key(NamedKey::Tab);
    EXPECT_FALSE(chat.composer.is_focused());
    EXPECT_FALSE(chat.thread_composer.is_focused());
}

TEST(frame_Input, EnterAndSpaceActivateTheFocusedTarget) {
    struct Row {
        const char* name;
        Key key;
    };
    // A space can arrive as typed text or as a named key, and both forms have to activate the
    // target.
    const Row rows[] = {{"Enter", key(NamedKey::Enter)},
                        {"a typed space", key(std::string(" "))},
                        {"the space key", key(NamedKey::Space)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        host.frame();
        auto& chat = host.chat();
        chat.hit_regions = {{Rect{0, 0, 10, 10}, target::JumpToLatest{}}};
        // Both values are the opposite of what JumpToLatest leaves behind, so a key that did
        // nothing would still show 120 and false.
        chat.conversation_scroll = 120;
        chat.stick_to_latest = false;
        chat.keyboard_focus = 0;
        EXPECT_TRUE(host.host().send(row.key));
        EXPECT_EQ(chat.conversation_scroll, 0);
        EXPECT_TRUE(chat.stick_to_latest);
    }
}

// Enter must follow the keyboard focus even when the other composer is the active one. Each row
// therefore starts with the wrong composer active and checks which draft was sent.
TEST(frame_Input, EnterWithTheFocusOnAComposerSendsFromItInsteadOfActivatingIt) {
    struct Row {
        const char* name;
        UiTarget focused;
        bool thread_was_active;
        // The parent expected on the sent message: none for the channel, the thread's first
        // message for a reply. It also picks the expected text.
        std::optional<std::string> parent;
    };
    const Row rows[] = {
        {"the main composer, while the thread's was active", target::FocusMain{}, true,
         std::nullopt},
        {"the thread composer, while the main one was active", target::FocusThread{}, false,
         "m_concept"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Host host;
        // The two drafts differ, so the text of the sent message tells which composer it came
        // from. A thread's draft has its own key, built from the channel and the parent message.
        host.chat().drafts.write("c_crit", "to the channel");
        host.chat().drafts.write("c_crit::t::m_concept", "to the thread");
        host.frame();
        auto& chat = host.chat();
        ASSERT_EQ(chat.thread_parent, "m_concept");
        chat.thread_composer_focused = row.thread_was_active;
        // The flag was set by hand, so the inputs' own focus has to be brought into line with it.
        chat.sync_input_focus();
        // Focus given by assistive technology, which moves nothing else.
        chat.hit_regions = {{Rect{0, 0, 10, 10}, row.focused}};
        chat.keyboard_focus = 0;

        auto before = doc::read_messages(host.doc(), "c_crit").size();
        EXPECT_TRUE(host.host().press_key(NamedKey::Enter));
        auto after = doc::read_messages(host.doc(), "c_crit");
        // Exactly one more message means the press sent once, and it makes back() below the new
        // message.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(after.back().text, row.parent ? "to the thread" : "to the channel");
        EXPECT_EQ(after.back().parent, row.parent);
    }
}

TEST(frame_Input, AFocusBeyondTheTargetsIsClearedAndTheKeyGoesToTheComposer) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    // The main composer is made active, so that it is the one to receive the key.
    chat.thread_composer_focused = false;
    chat.sync_input_focus();
    chat.hit_regions = {{Rect{0, 0, 10, 10}, target::JumpToLatest{}}};
    // Only index 0 exists, so 5 is a stale focus such as a frame with fewer targets can leave
    // behind.
    chat.keyboard_focus = 5;
    chat.conversation_scroll = 120;
    EXPECT_TRUE(host.host().press_key(NamedKey::Enter));
    EXPECT_EQ(chat.keyboard_focus, std::nullopt);
    // Had the focus been clamped to the last target instead of cleared, Enter would have activated
    // JumpToLatest and set this to 0.
    EXPECT_EQ(chat.conversation_scroll, 120);
}

TEST(frame_Input, AWheelLineScrolls44AndScrollingUpStopsFollowingTheNewest) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    ASSERT_TRUE(chat.stick_to_latest);
    // A positive line moves away from the newest message, which sits at scroll 0.
    EXPECT_TRUE(host.host().scroll_lines(1));
    EXPECT_EQ(chat.conversation_scroll, 44);
    EXPECT_FALSE(chat.stick_to_latest);
    EXPECT_TRUE(host.host().scroll_lines(-1));
    EXPECT_EQ(chat.conversation_scroll, 0);
    EXPECT_FALSE(chat.stick_to_latest);  // scrolling down does not restore it

    Modifiers control;
    control.control = true;
    // Control+End is an explicit way back to following the newest message.
    EXPECT_TRUE(host.host().press_key(NamedKey::End, control));
    EXPECT_TRUE(chat.stick_to_latest);
}

TEST(frame_Input, TouchpadPixelsAreDividedByTheScale) {
    Host host({1280, 800}, 2.0f);
    host.frame();
    pelk_ui::input::Wheel wheel;
    // At scale 2, 30 physical pixels are 15 logical ones. The line delta alone would scroll by 44,
    // so a result of 15 also shows that the pixels win when both are given.
    wheel.pixel_delta = {0, 30};
    wheel.line_delta = {0, 1};
    EXPECT_TRUE(host.host().send(wheel));
    EXPECT_EQ(host.chat().conversation_scroll, 15);
}

// A NaN that reached the scroll would stay there, because every later sum with it is NaN too. The
// event still counts as handled.
TEST(frame_Input, AWheelDeltaThatIsNoFiniteNumberLeavesTheScrollAlone) {
    Host host;
    host.frame();
    struct Row {
        const char* name;
        double pixels;
        double lines;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Row& row : {Row{"pixels NaN", nan, 0}, Row{"pixels -inf", -inf, 0},
                           Row{"lines inf", 0, inf}, Row{"lines NaN", 0, nan}}) {
        SCOPED_TRACE(row.name);
        // Starting from 120 rather than 0 tells a scroll left alone from one that was reset.
        host.chat().conversation_scroll = 120;
        pelk_ui::input::Wheel wheel;
        wheel.pixel_delta = {0, row.pixels};
        wheel.line_delta = {0, row.lines};
        EXPECT_TRUE(host.host().send(wheel));
        EXPECT_EQ(host.chat().conversation_scroll, 120);
    }
}

TEST(frame_Input, AHeldContextMenuTakesAPrimaryPressWhetherOrNotItUsedIt) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    app::OpenContextMenu held{pelk_ui::widget::context_menu::ContextMenu(),
                              app::subject::Workspace{"ws_acme"},
                              {app::MenuItemKind::NewCategory}};
    held.menu.push(pelk_ui::widget::context_menu::MenuItem::plain("New category"));
    // The menu opens far from (50, 50), so the press below falls outside it and on the region
    // underneath.
    held.menu.open_at(600, 300);
    chat.context_menu = std::move(held);
    chat.hit_regions = {{Rect{0, 0, 100, 100}, target::JumpToLatest{}}};
    chat.conversation_scroll = 120;

    // A press outside the menu closes it and reaches nothing under it.
    EXPECT_TRUE(host.host().click({50, 50}));
    EXPECT_EQ(chat.conversation_scroll, 120);
    EXPECT_FALSE(chat.context_menu.has_value());

    // With the menu gone the same press works.
    EXPECT_TRUE(host.host().click({50, 50}));
    EXPECT_EQ(chat.conversation_scroll, 0);
}

// Typed text is refused with false, while ArrowUp and Enter are still taken and simply have no
// effect: no edit starts and no message is added.
TEST(frame_Input, WithoutWritePermissionTypingGoesNowhereAndEnterSendsNothing) {
    Host host;
    host.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    host.frame();
    auto& chat = host.chat();
    // With the main composer active, any text that slipped through would show up in the channel's
    // draft, which is read below.
    chat.thread_composer_focused = false;
    chat.sync_input_focus();
    auto before = doc::read_messages(host.doc(), "c_crit").size();
    EXPECT_FALSE(host.host().type_text("hi"));
    EXPECT_FALSE(host.host().send(key(std::string("h"))));
    EXPECT_TRUE(host.host().press_key(NamedKey::ArrowUp));
    EXPECT_TRUE(host.host().press_key(NamedKey::Enter));
    EXPECT_EQ(host.chat().drafts.read("c_crit"), "");
    EXPECT_EQ(doc::read_messages(host.doc(), "c_crit").size(), before);
    EXPECT_FALSE(chat.editing.has_value());
}

TEST(frame_Input, PointerMovesHoverCallControlsAndOfferTooltips) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    // Only the first region is a call control, so moving on to the second must clear the hover.
    chat.hit_regions = {{Rect{600, 300, 640, 340}, target::CallMute{}},
                        {Rect{700, 300, 740, 340}, target::Send{}}};
    EXPECT_TRUE(host.host().move_pointer({610, 310}));
    EXPECT_EQ(chat.hovered_call_control, UiTarget(target::CallMute{}));
    EXPECT_EQ(chat.pointer_position, (Point{610, 310}));

    EXPECT_TRUE(host.host().move_pointer({710, 310}));
    EXPECT_EQ(chat.hovered_call_control, std::nullopt);
    // No time passes in this test: current() already holds the tooltip on offer, before the delay
    // after which it is shown.
    ASSERT_TRUE(chat.tooltip.current().has_value());
    EXPECT_EQ(chat.tooltip.current()->text, "Send message");
    EXPECT_EQ(chat.tooltip.current()->anchor, (Rect{700, 300, 740, 340}));

    // Over the header's bare chrome: the channel and its topic.
    chat.hit_regions.clear();
    EXPECT_TRUE(host.host().move_pointer({900, 20}));
    ASSERT_TRUE(chat.tooltip.current().has_value());
    EXPECT_EQ(chat.tooltip.current()->text, "# design-crit — Share work, get sharp feedback");
    // No region lies under the pointer here, so the tooltip is anchored to the whole header.
    EXPECT_EQ(chat.tooltip.current()->anchor, chat.header_rect());
}

TEST(frame_Input, PointerPositionsArriveInPhysicalPixels) {
    Host host({1280, 800}, 2.0f);
    host.frame();
    auto& chat = host.chat();
    chat.hit_regions = {{Rect{0, 0, 100, 100}, target::JumpToLatest{}}};
    chat.conversation_scroll = 50;
    // Taken as logical, (120, 120) would miss the region, which ends at 100. Divided by the scale
    // of 2 it is (60, 60) and hits.
    EXPECT_TRUE(host.host().click({60, 60}));  // the host sends (120, 120)
    EXPECT_EQ(chat.pointer_position, (Point{60, 60}));
    EXPECT_EQ(chat.conversation_scroll, 0);
}

}  // namespace
