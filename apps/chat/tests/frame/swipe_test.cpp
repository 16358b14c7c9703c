// The press-and-swipe gesture on channel rows, through the headless host. The rows under the
// pointer are laid out by hand after each frame.

#include <algorithm>

#include <gtest/gtest.h>

#include "actions/chat_action_builders.hpp"
#include "doc/readers.hpp"
#include "frame_fixture.hpp"

namespace {

using app::HitRegion;
using frame_test::Host;
using pelk_ui::Rect;
using pelk_ui::input::Button;
using pelk_ui::input::PointerButton;
namespace target = app::target;

// Asks the document itself, so the answer does not depend on which rows the window happens to
// show.
bool has_channel(const crdt::Document& doc, std::string_view id) {
    auto channels = doc::read_channels(doc);
    return std::any_of(channels.begin(), channels.end(),
                       [&](const doc::Channel& c) { return c.id == id; });
}

// A row of the sidebar's channel list, 40 high, at the given top.
HitRegion row(std::string id, double top) {
    return {Rect{70, top, 310, top + 40}, target::Channel{std::move(id)}};
}

TEST(frame_Swipe, ASwipeOnAChannelRowOpensIgnoresOrDeletesByDistance) {
    struct Row {
        const char* name;
        double dx;
        double dy;
        bool may_write;
        bool opens;
        bool deletes;
    };
    // Distances are measured from a press on "c_random". 5 px left still counts as a click and
    // opens it; 40 px is too far for a click and too short for a delete, so nothing happens; 88 px
    // asks to delete, but only with write permission. Far right and far down both open the
    // channel, although the downward drag ends at y 460, below both rows.
    const Row rows[] = {
        {"5 left", -5, 0, true, true, false},
        {"40 left", -40, 0, true, false, false},
        {"88 left", -88, 0, true, false, true},
        {"88 left without write permission", -88, 0, false, false, false},
        {"far right", 200, 0, true, true, false},
        {"far down", 0, 300, true, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Host host;
        if (!r.may_write)
            host.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
        host.frame();
        auto& chat = host.chat();
        // The press at y 160 falls in the middle of the second row (140 to 180). "c_general" is
        // the neighbour that has to survive every row of the table.
        chat.hit_regions = {row("c_general", 100), row("c_random", 140)};
        host.drag({200, 160}, {200 + r.dx, 160 + r.dy});
        // A swipe far enough asks; the user answers Delete.
        EXPECT_EQ(chat.pending_delete.has_value(), r.deletes);
        // Called in every case, also when nothing is pending; the checks below then show that
        // confirming without a question deletes nothing.
        chat.confirm_delete(host.doc());
        EXPECT_FALSE(chat.channel_swipe.active);
        EXPECT_EQ(chat.current_channel == "c_random", r.opens);
        EXPECT_EQ(has_channel(host.doc(), "c_random"), !r.deletes);
        EXPECT_TRUE(has_channel(host.doc(), "c_general"));
    }
}

TEST(frame_Swipe, TheSwipeActsOnTheChannelItStartedOn) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    // The press at y 160 lands on "c_crit", the middle row.
    chat.hit_regions = {row("c_general", 100), row("c_crit", 140), row("c_frontend", 180)};
    host.host().move_pointer({200, 160});
    host.host().send(PointerButton{Button::Primary, true, {200, 160}, 1});
    // The press alone starts the swipe and records the channel, before the pointer has moved.
    ASSERT_TRUE(chat.channel_swipe.active);
    EXPECT_EQ(chat.channel_swipe.channel, "c_crit");

    // Another writer deletes the row above while the swipe is on: the rows below move up.
    chat.dispatch_action(host.doc(), actions::build::delete_channel("c_general"));
    // Brings the deletion into the window's own state in mid-gesture. With "c_general" gone,
    // "c_crit" would move up to 100 and "c_frontend" to 140, under the pointer. Looking the row up
    // again at release could then delete "c_frontend", so the id recorded at the press must
    // decide.
    chat.reload_from_doc(host.doc());
    // 100 px to the left, further than the 88 px that is enough to ask in the table above.
    host.host().move_pointer({100, 160});
    host.host().send(PointerButton{Button::Primary, false, {100, 160}, 1});
    chat.confirm_delete(host.doc());
    EXPECT_FALSE(has_channel(host.doc(), "c_crit"));
    EXPECT_TRUE(has_channel(host.doc(), "c_frontend"));
}

TEST(frame_Swipe, AnInboxRowOfAnotherWorkspaceOpensButDoesNotSwipe) {
    Host host;
    host.frame();
    auto& chat = host.chat();
    chat.inbox_mode = true;
    chat.hit_regions = {row("c_kernel", 100)};
    // The same 100 px that would ask to delete a channel of the current workspace. Here it neither
    // deletes nor opens: the current channel is still "c_crit".
    host.drag({200, 120}, {100, 120});
    EXPECT_TRUE(has_channel(host.doc(), "c_kernel"));
    EXPECT_EQ(chat.current_channel, "c_crit");

    chat.hit_regions = {row("c_kernel", 100)};
    // 2 px is within the range of a click, so the channel opens and the workspace changes with it,
    // while the inbox stays up.
    host.drag({200, 120}, {198, 120});
    EXPECT_EQ(chat.current_channel, "c_kernel");
    EXPECT_EQ(chat.current_workspace, "ws_pelk");
    EXPECT_TRUE(chat.inbox_mode);
}

}  // namespace

namespace {

using pelk_ui::Color;

// The rail's pixels in the band [top, bottom) of the last frame.
std::vector<std::optional<Color>> rail_band(pelk_ui::testing::TestHost& host, double top,
                                            double bottom) {
    // Pixels are collected row by row, 68 columns each, so two bands taken with the same top and
    // bottom can be compared index by index.
    std::vector<std::optional<Color>> out;
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y) {
        for (int x = 0; x < 68; ++x) out.push_back(host.pixel(x, y));
    }
    return out;
}

TEST(frame_Swipe, ASwipedRowIsClippedToThePanelAndLeavesTheRailUntouched) {
    struct Row {
        const char* name;
        bool inbox;
    };
    for (const Row& r : {Row{"workspace panel", false}, Row{"inbox", true}}) {
        SCOPED_TRACE(r.name);
        Host host;
        auto& chat = host.chat();
        // Set before the frame, since the frame lays out either the panel's rows or the inbox's.
        chat.inbox_mode = r.inbox;
        host.frame();
        auto rows = frame_test::regions_of<target::Channel>(chat.hit_regions);
        auto found = std::find_if(rows.begin(), rows.end(), [](const HitRegion& h) {
            return h.target == app::UiTarget{target::Channel{"c_crit"}};
        });
        ASSERT_NE(found, rows.end());
        // The resting place is kept for both bands: the pixels are compared at the height where
        // the row lay before it was moved.
        Rect resting = found->rect;
        auto before = rail_band(host.host(), resting.y0, resting.y1);

        // The current channel's row (filled all along) held 150 px to the left, half over the
        // rail's place, and not yet released.
        pelk_ui::Point start = resting.center();
        host.host().move_pointer(start);
        host.host().send(PointerButton{Button::Primary, true, start, 1});
        // No release is sent, so the row is still displaced when the next frame paints it; a
        // release would end the swipe before there was anything to see.
        host.host().move_pointer({start.x - 150, start.y});
        host.frame();
        ASSERT_TRUE(chat.channel_swipe.active);

        auto after = rail_band(host.host(), resting.y0, resting.y1);
        ASSERT_EQ(after.size(), before.size());
        std::size_t changed = 0;
        // Each differing pixel adds one. A single check on the sum reports the size of the damage
        // in one failure, not one failure per pixel.
        for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
        EXPECT_EQ(changed, 0u) << "rail pixels painted over by the swiped row";
    }
}

}  // namespace
