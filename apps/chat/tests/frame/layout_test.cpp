// The narrow and wide layouts and the pane rectangles, through the headless host.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "doc/access.hpp"
#include "frame_fixture.hpp"
#include "views/frame_geometry.hpp"

namespace {

using frame_test::Host;
using frame_test::regions_of;
using pelk_ui::Rect;

TEST(frame_Layout, TheThresholdsAreLogicalWidthsAtEveryScale) {
    struct Row {
        double width;
        float scale;
        bool narrow_navigation;
        bool narrow_details;
    };
    const Row rows[] = {
        {759, 1, true, true},    {760, 1, false, true},   {1039, 1, false, true},
        {1040, 1, false, false}, {759, 2, true, true},    {760, 2, false, true},
        {1039, 2, false, true},  {1040, 2, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.width << " at scale " << row.scale);
        Host host({row.width, 800}, row.scale);
        host.frame();
        const auto& chat = host.chat();
        EXPECT_EQ(chat.narrow_navigation, row.narrow_navigation);
        EXPECT_EQ(chat.narrow_details, row.narrow_details);
        EXPECT_EQ(chat.scale, row.scale);
        // The sidebar's 316 are taken from the column only in the wide layout, where it is open.
        EXPECT_EQ(chat.conversation_left(), row.narrow_navigation ? 0 : 316);
        EXPECT_EQ(chat.conversation_right(), row.width);
        EXPECT_EQ(chat.header_rect(),
                  (Rect{chat.conversation_left(), 0, row.width, 60.0 * row.scale}));
        // An empty draft: the composer's smallest height.
        EXPECT_EQ(chat.composer_rect(), (Rect{chat.conversation_left() + 14, 788 - 76.0 * row.scale,
                                              row.width - 14, 788}));
    }
}

TEST(frame_Layout, TheFirstNarrowFrameDrawsNoSidebar) {
    Host host({700, 800});
    host.chat().thread_parent.reset();  // an open thread would cover the narrow window
    host.frame();
    const auto& chat = host.chat();
    EXPECT_EQ(chat.navigation_toggle.value, 0.0);
    EXPECT_FALSE(chat.panes_animating);
    EXPECT_EQ(chat.sidebar_left(), -316);
    EXPECT_TRUE(regions_of<app::target::Inbox>(chat.hit_regions).empty());
    EXPECT_TRUE(regions_of<app::target::Dismiss>(chat.hit_regions).empty());
    // The navigation button is how the sidebar comes back.
    EXPECT_EQ(regions_of<app::target::ToggleLeftFlap>(chat.hit_regions).size(), 1u);
}

TEST(frame_Layout, ASidebarOpenedInTheNarrowLayoutFollowsTheWideDefaultAfterWidening) {
    Host host({700, 800});
    host.chat().thread_parent.reset();
    host.frame();
    auto button = regions_of<app::target::ToggleLeftFlap>(host.chat().hit_regions);
    ASSERT_EQ(button.size(), 1u);
    EXPECT_TRUE(host.host().click(button[0].rect.center()));
    EXPECT_EQ(host.chat().navigation_toggle.user_override, true);
    host.settle();
    EXPECT_EQ(host.chat().navigation_toggle.value, 1.0);
    EXPECT_EQ(host.chat().sidebar_left(), 0);
    // Over a narrow window the open sidebar has a backdrop that closes it.
    EXPECT_EQ(regions_of<app::target::Dismiss>(host.chat().hit_regions).size(), 1u);

    // Closing it in the narrow layout, then widening: the override goes, the sidebar is open.
    host.chat().navigation_toggle.toggle(true);
    host.host().resize({1280, 800});
    host.frame();
    EXPECT_EQ(host.chat().navigation_toggle.user_override, std::nullopt);
    EXPECT_TRUE(host.chat().navigation_toggle.target(false));
    EXPECT_EQ(host.chat().conversation_left(), 316);
}

TEST(frame_Layout, TheRightPaneTakesItsWidthAtOnceAndKeepsBeingDrawnWhileItCloses) {
    Host host({1280, 800});
    host.frame();
    EXPECT_EQ(host.chat().conversation_right(), 1280);
    host.chat().details_toggle.toggle(false);
    EXPECT_EQ(host.chat().conversation_right(), 1280 - 360);
    host.settle();
    EXPECT_EQ(host.chat().details_toggle.value, 1.0);
    EXPECT_EQ(host.chat().details_rect(), (Rect{920, 0, 1280, 800}));

    host.chat().details_toggle.toggle(false);
    EXPECT_EQ(host.chat().conversation_right(), 1280);
    host.host().advance(std::chrono::milliseconds(16));
    host.frame();
    EXPECT_TRUE(host.chat().panes_animating);
    EXPECT_GT(host.chat().details_toggle.value, 0.001);
}

TEST(frame_Layout, ANarrowWindowWithAThreadGivesTheThreadTheWholeWindow) {
    Host host({900, 800});
    host.frame();
    auto& chat = host.chat();
    ASSERT_TRUE(chat.thread_parent.has_value());
    chat.details_toggle.toggle(chat.narrow_details);
    host.settle();
    EXPECT_EQ(chat.details_rect(), chat.app_rect);
    EXPECT_TRUE(regions_of<app::target::ToggleLeftFlap>(chat.hit_regions).empty());

    // Without the thread the people pane slides in from the right edge.
    chat.thread_parent.reset();
    host.frame();
    EXPECT_EQ(chat.details_rect(), (Rect{900 - 360, 0, 900, 800}));
}

TEST(frame_Layout, TheComposerGrowsWithItsDraftUpToItsLimit) {
    Host host({1280, 800});
    host.frame();
    auto& chat = host.chat();
    double one_line = chat.composer_rect().height();
    EXPECT_EQ(one_line, 76);

    chat.drafts.write("c_crit", "one\ntwo\nthree");
    host.frame();
    double three_lines = chat.composer_rect().height();
    EXPECT_GT(three_lines, one_line);
    EXPECT_LT(three_lines, 200);

    std::string long_draft(60, 'x');
    for (int i = 0; i < 40; ++i) long_draft += "\nline";
    chat.drafts.write("c_crit", long_draft);
    host.frame();
    EXPECT_EQ(chat.composer_rect().height(), 200);
    EXPECT_EQ(chat.composer_rect().y1, 788);
}

}  // namespace

namespace {

// Windows too small for any pane, before and after a layout, with a thread open and a message
// being edited: every frame draws without a fault and every region is a number.
TEST(frame_Layout, TinyWindowsDrawWithoutFaults) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    ASSERT_FALSE(chat.messages.empty());
    frame_test::Drawing drawing;
    const Rect rects[] = {
        {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 40, 30}, {0, 0, 300, 90}, {0, 0, 1280, 800}};
    for (bool editing : {false, true}) {
        for (const Rect& rect : rects) {
            for (float scale : {1.0f, 2.5f}) {
                SCOPED_TRACE(std::to_string(rect.x1) + " by " + std::to_string(rect.y1) + " at " +
                             std::to_string(scale) + (editing ? ", editing" : ""));
                if (editing) {
                    chat.editing = chat.messages.front().id;
                    chat.edit_input.set_text("an edited text\nwith two lines");
                }
                drawing.draw(chat, rect, scale);
                for (const auto& region : chat.hit_regions) {
                    EXPECT_FALSE(std::isnan(region.rect.x0) || std::isnan(region.rect.y0) ||
                                 std::isnan(region.rect.x1) || std::isnan(region.rect.y1))
                        << app::debug_text(region.target);
                }
                EXPECT_FALSE(std::isnan(chat.conversation_scroll));
            }
        }
    }
}

}  // namespace
