// An open thread at every width: readable (nothing painted or pressable over its title and its
// close button) and closable, with Escape as with its button, and the pane closes with it.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "frame_fixture.hpp"
#include "pelk_ui/theme.hpp"

namespace {

namespace target = app::target;
using frame_test::Host;
using frame_test::regions_of;
using pelk_ui::Point;

struct WidthRow {
    const char* name;
    double width;
};

const WidthRow kWidths[] = {{"narrow", 700}, {"between the layouts", 900}, {"wide", 1100}};

// The screenshot workspace with its thread "m_concept" opened as a user opens it.
void open_thread(Host& host) {
    host.chat().thread_parent.reset();
    host.chat().activate_target(target::OpenThread{"m_concept"}, host.doc());
    host.settle();
}

TEST(frame_Thread, TheThreadsTitleAndCloseButtonAreUncoveredAtEveryWidth) {
    for (const auto& row : kWidths) {
        SCOPED_TRACE(row.name);
        Host host({row.width, 800});
        open_thread(host);
        auto& chat = host.chat();
        pelk_ui::Rect pane = chat.details_rect();

        auto close = regions_of<target::CloseThread>(chat.hit_regions);
        ASSERT_EQ(close.size(), 1u);
        Point centre = close[0].rect.center();
        EXPECT_EQ(chat.hit_test(centre.x, centre.y), app::UiTarget(target::CloseThread{}));

        // Over the title nothing of another pane takes the pointer, and the pane's own colour
        // shows there (the sidebar's rail or panel would paint another).
        double title_x = chat.narrow_details ? pane.x0 + 92 : pane.x0 + 16;
        Point title{title_x + 2, pane.y0 + 14};
        EXPECT_EQ(chat.hit_test(title.x, title.y), std::nullopt);
        auto theme = pelk_ui::theme::Theme::dark(1.0f);
        auto pixel =
            host.host().pixel(static_cast<int>(pane.x0 + 4), static_cast<int>(pane.y0 + 300));
        ASSERT_TRUE(pixel.has_value());
        EXPECT_EQ(pixel->with_alpha(1.0f), theme.pane_background.with_alpha(1.0f));
        EXPECT_TRUE(host.host().find_node("Close thread").has_value());
    }
}

TEST(frame_Thread, ClosingTheThreadClosesTheRightPaneAtEveryWidth) {
    enum class How { Button, Escape };
    for (const auto& row : kWidths) {
        for (How how : {How::Button, How::Escape}) {
            SCOPED_TRACE(std::string(row.name) +
                         (how == How::Button ? ", its button" : ", Escape"));
            Host host({row.width, 800});
            open_thread(host);
            auto& chat = host.chat();
            if (how == How::Button) {
                auto close = regions_of<target::CloseThread>(chat.hit_regions);
                ASSERT_EQ(close.size(), 1u);
                host.host().click(close[0].rect.center());
            } else {
                EXPECT_TRUE(host.host().press_key(pelk_ui::input::NamedKey::Escape));
            }
            host.settle();
            EXPECT_FALSE(chat.thread_parent.has_value());
            EXPECT_FALSE(chat.details_toggle.target(chat.narrow_details));
            EXPECT_TRUE(regions_of<target::CloseThread>(chat.hit_regions).empty());
            EXPECT_FALSE(host.host().find_node("People").has_value());
        }
    }
}

TEST(frame_Thread, EscapeClosesThePeoplePaneOverANarrowWindow) {
    Host host({700, 800});
    auto& chat = host.chat();
    chat.thread_parent.reset();
    chat.activate_target(target::ToggleRightFlap{}, host.doc());
    host.settle();
    ASSERT_TRUE(chat.details_toggle.target(true));
    EXPECT_TRUE(host.host().press_key(pelk_ui::input::NamedKey::Escape));
    EXPECT_FALSE(chat.details_toggle.target(true));
}

TEST(frame_Thread, AThreadStaysOpenWhenTheWindowNarrows) {
    Host host({1100, 800});
    open_thread(host);
    host.host().resize({900, 800});
    host.settle();
    EXPECT_EQ(regions_of<target::CloseThread>(host.chat().hit_regions).size(), 1u);
}

}  // namespace
