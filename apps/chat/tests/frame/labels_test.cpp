// What the window's buttons say as a user hovers them, and that a tooltip never stays over the
// popup its control opened.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "frame_fixture.hpp"

namespace {

namespace target = app::target;
using frame_test::Host;
using frame_test::regions_of;
using namespace std::chrono_literals;

// The tooltip over the centre of the topmost region of the target, once its delay has passed.
std::optional<std::string> tooltip_over(Host& host, const app::UiTarget& wanted) {
    const auto& regions = host.chat().hit_regions;
    for (auto region = regions.rbegin(); region != regions.rend(); ++region) {
        if (region->target != wanted) continue;
        host.host().move_pointer(region->rect.center());
        host.host().advance(600ms);
        host.frame();
        return host.chat().tooltip.text();
    }
    return std::nullopt;
}

TEST(frame_Labels, ThePaneButtonsSayWhatAPressDoes) {
    Host host({700, 800});
    auto& chat = host.chat();
    chat.thread_parent.reset();
    host.settle();
    EXPECT_EQ(tooltip_over(host, target::ToggleLeftFlap{}), "Show conversation navigation");

    chat.activate_target(target::ToggleLeftFlap{}, host.doc());
    host.settle();
    EXPECT_EQ(tooltip_over(host, target::ToggleLeftFlap{}), "Hide conversation navigation");
    // Beside the open sidebar, not over its inbox button.
    auto button = regions_of<target::ToggleLeftFlap>(chat.hit_regions);
    auto inbox = regions_of<target::Inbox>(chat.hit_regions);
    ASSERT_EQ(button.size(), 1u);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(button[0].rect.intersect(inbox[0].rect).is_empty());

    chat.activate_target(target::ToggleLeftFlap{}, host.doc());
    chat.activate_target(target::ToggleRightFlap{}, host.doc());
    host.settle();
    EXPECT_EQ(tooltip_over(host, target::ToggleRightFlap{}), "Close");
}

TEST(frame_Labels, APopupHidesTheTooltipOfTheControlThatOpenedIt) {
    Host host;
    auto& chat = host.chat();
    host.settle();
    auto chips = regions_of<target::AddReaction>(chat.hit_regions);
    ASSERT_FALSE(chips.empty());
    app::UiTarget chip = chips[0].target;
    ASSERT_EQ(tooltip_over(host, chip), "Add reaction");

    host.host().click(chips[0].rect.center());
    host.frame();
    ASSERT_TRUE(chat.reaction_picker_open);
    EXPECT_FALSE(chat.tooltip.is_shown());
    // The chip still lies under the pointer, beneath the picker's backdrop: it offers nothing.
    host.host().move_pointer({chips[0].rect.center().x + 1, chips[0].rect.center().y});
    host.host().advance(600ms);
    host.frame();
    EXPECT_FALSE(chat.tooltip.is_shown());
}

TEST(frame_Labels, AKeyHidesTheTooltipOfAButtonItMovedAway) {
    Host host({700, 800});
    auto& chat = host.chat();
    chat.thread_parent.reset();
    host.settle();
    chat.activate_target(target::ToggleLeftFlap{}, host.doc());
    host.settle();
    ASSERT_EQ(tooltip_over(host, target::ToggleLeftFlap{}), "Hide conversation navigation");

    // Escape closes the sidebar: the button moves back to the header's corner, the pointer stays.
    host.host().press_key(pelk_ui::input::NamedKey::Escape);
    host.settle();
    ASSERT_FALSE(chat.navigation_toggle.target(chat.narrow_navigation));
    EXPECT_FALSE(chat.tooltip.is_shown());
}

}  // namespace
