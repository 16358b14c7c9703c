// The floating call overlay: its geometry, its buttons, the desktop surface host's side of the
// chat, the drag that carries the overlay out of the window, and the floating-call scenes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "call_fixture.hpp"
#include "pelk_ui/shot_frame.hpp"
#include "pelk_ui/theme.hpp"
#include "render_call/floating_call.hpp"
#include "render_call/floating_geometry.hpp"

namespace {

namespace tg = app::target;
using call_test::Call;
using pelk_ui::Rect;
using pelk_ui::widget::SurfaceMessage;

constexpr double kStep2 = 8;  // the dark theme's second spacing step

// The frame adds 12 on the left and right of the self view and 40 above it. Below it adds 116 plus
// 40 times the roster value, held between 0 and 1, with a NaN counted as 0. Half open gives 116 +
// 20 = 136, so with the self view ending at 384 the frame ends at 520.
TEST(floatingcall_Geometry, TheFrameGrowsBelowTheSelfViewWithTheRoster) {
    struct Row {
        const char* name;
        double roster;
        double below;
    };
    const Row rows[] = {{"closed", 0, 116},      {"half open", 0.5, 136},
                        {"open", 1, 156},        {"below closed", -2, 116},
                        {"beyond open", 3, 156}, {"not a number", std::nan(""), 116}};
    const Rect self{100, 200, 420, 384};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rect frame = app::floating_frame(self, row.roster);
        EXPECT_EQ(frame, (Rect{88, 160, 432, 384 + row.below}));
    }
}

TEST(floatingcall_Geometry, NarrowFramesKeepTwoButtonsAndEveryButtonIsAtLeast24Wide) {
    struct Row {
        const char* name;
        double frame_width;
        std::size_t buttons;
        double width;
    };
    // The row has 24 of side margin and gaps of 8. A frame 280 wide gives two buttons of (280 - 24
    // - 8) / 2 = 124, one 300 wide gives four of (300 - 24 - 24) / 4 = 63. At 60 the sum would
    // give 14, so the minimum of 24 takes over.
    const Row rows[] = {
        {"280 wide", 280, 2, (280 - 24 - kStep2) / 2},
        {"just under 300", 299, 2, (299 - 24 - kStep2) / 2},
        {"300 wide", 300, 4, (300 - 24 - 3 * kStep2) / 4},
        {"tiny", 60, 2, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rect frame{50, 100, 50 + row.frame_width, 500};
        auto rects = app::floating_button_rects(frame, kStep2);
        ASSERT_EQ(rects.size(), row.buttons);
        EXPECT_EQ(rects[0].x0, 62);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_DOUBLE_EQ(rects[i].width(), row.width);
            EXPECT_EQ(rects[i].y0, 466);
            EXPECT_EQ(rects[i].y1, 494);
            if (i > 0) EXPECT_DOUBLE_EQ(rects[i].x0 - rects[i - 1].x1, kStep2);
        }
    }
}

TEST(floatingcall_Geometry, RosterCellsFillRowsOf42InReadingOrder) {
    struct Row {
        const char* name;
        double frame_width;
        std::size_t n;
        std::size_t columns;
        pelk_ui::Point centre;
    };
    // The self view ends at y 300; the frame starts at x 10.
    const Row rows[] = {
        {"first cell", 344, 0, 7, {39, 351}},
        {"last of the first row", 344, 6, 7, {39 + 6 * 42, 351}},
        {"wraps to the second row", 344, 7, 7, {39, 393}},
        {"a frame too narrow for one still has a column", 40, 2, 1, {39, 351 + 2 * 42}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rect frame{10, 0, 10 + row.frame_width, 500};
        Rect self{22, 40, 22 + row.frame_width - 24, 300};
        // A frame 344 wide has 320 inside its margins, and 320 / 42 leaves 7 whole columns; one 40
        // wide has 16, which would leave none, so the count is raised to 1.
        EXPECT_EQ(app::floating_roster_columns(frame), row.columns);
        // The cell centre is 17 right of the self view's left edge and 51 below its bottom, plus
        // 42 for each column and row. Cell 7 with 7 columns is column 0 of row 1: x is 22 + 17 =
        // 39 and y is 300 + 51 + 42 = 393.
        EXPECT_EQ(app::floating_roster_cell(frame, self, row.n), row.centre);
    }
}

TEST(floatingcall_Geometry, TheSummaryNamesTheRosterStateTheTilesAndTheRoute) {
    struct Row {
        const char* name;
        bool shown;
        std::size_t tiles, members;
        const char* text;
    };
    // The number is the tile count, as the third row shows with 2 tiles and 1 member. Three
    // members are still named peer-to-peer and four host relay. The arrow turns to closed for 13
    // tiles although the roster is set to shown.
    const Row rows[] = {
        {"three members", true, 3, 3, "▾ 3 in call · peer-to-peer"},
        {"four members", true, 4, 4, "▾ 4 in call · host relay"},
        {"roster hidden", false, 2, 1, "▸ 2 in call · peer-to-peer"},
        {"too many tiles to list", true, 13, 13, "▸ 13 in call · host relay"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(app::floating_call_summary(row.shown, row.tiles, row.members), row.text);
    }
}

// A starter chat in the lounge call with the overlay in the window.
struct Floating : Call {
    // The join, the flag and one frame are done on return, so the overlay is laid out and its
    // regions are registered. A test that changes the state afterwards needs a frame of its own
    // before it looks at regions.
    explicit Floating(pelk_ui::Size size = {1280, 800}) : Call(call_test::starter_app(), size) {
        activate(tg::VoiceChannel{"c_lounge"});
        app().call_state.audio_only = true;  // no self view picture arriving mid-test
        frame();
    }
    // Builds a host message for this call's surface by default; a test passes another id to play a
    // message for a different one. Leaving out the rectangle matters, since in a close report its
    // absence carries meaning, and the size then stays at its default.
    SurfaceMessage message(SurfaceMessage::Kind kind, std::optional<Rect> rect = std::nullopt,
                           std::string id = "chat-call:c_lounge") {
        SurfaceMessage m;
        m.kind = kind;
        m.surface_id = std::move(id);
        m.rect = rect;
        if (rect) m.size = rect->size();
        return m;
    }
};

TEST(floatingcall_Overlay, AJoinedCallFloatsInTheWindowWithItsControls) {
    Floating call;
    auto& chat = call.app();
    EXPECT_FALSE(chat.call_state.expanded);
    Rect frame = chat.call_surface_frame();
    EXPECT_TRUE(chat.app_rect.contains(frame.origin()));
    EXPECT_EQ(call.region_of(tg::CallDragHandle{}),
              (Rect{frame.x0, frame.y0, frame.x1, frame.y0 + 30}));
    for (const app::UiTarget& target :
         {app::UiTarget{tg::CallMute{}}, app::UiTarget{tg::CallDeafen{}},
          app::UiTarget{tg::CallExpand{}}, app::UiTarget{tg::CallLeave{}},
          app::UiTarget{tg::CallParticipantsToggle{}}}) {
        EXPECT_TRUE(call.region_of(target)) << app::debug_text(target);
    }
    ASSERT_TRUE(call.click(tg::CallExpand{}));
    EXPECT_TRUE(chat.call_state.expanded);
    EXPECT_FALSE(call.region_of(tg::CallDragHandle{}));
}

TEST(floatingcall_Overlay, ButtonsShowLabelsFrom58WideAndIconsBelow) {
    struct Row {
        const char* name;
        pelk_ui::Size window;
        bool muted;
        std::vector<std::string> labels;
    };
    // The self view is a quarter of the window's width: a 1120 window gives a 304 frame, a
    // 1024 window a 280 frame, a 480 window a 144 frame with 52-wide buttons.
    const std::vector<Row> rows = {
        {"wide", {1120, 800}, false, {"Mute", "Deafen", "Expand", "Leave"}},
        {"280 wide", {1024, 800}, false, {"Mute", "Deafen"}},
        {"280 wide and muted", {1024, 800}, true, {"Unmute", "Deafen"}},
        {"narrow", {480, 800}, false, {"🎤", "🎧"}},
        {"narrow and muted", {480, 800}, true, {"🔇", "🎧"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Floating call(row.window);
        call.app().call_state.muted = row.muted;
        call.frame();
        auto controls = app::floating_call_controls(call.app(), kStep2);
        std::vector<std::string> labels;
        // The identity bar has mute and deafen buttons of its own: the overlay's lie on top.
        auto topmost = [&](const app::UiTarget& target) {
            std::optional<Rect> found;
            // There is no early exit: regions registered later lie on top, so the last match is
            // the one a press would reach.
            for (const auto& region : call.app().hit_regions)
                if (region.target == target) found = region.rect;
            return found;
        };
        for (const auto& control : controls) {
            labels.push_back(control.label);
            EXPECT_EQ(topmost(control.target), control.rect);
        }
        EXPECT_EQ(labels, row.labels);
        EXPECT_EQ(controls[0].active, row.muted);
        // A frame with two buttons keeps mute and deafen and drops expand and leave, so leave has
        // a region only in the row with four labels.
        EXPECT_EQ(call.region_of(tg::CallLeave{}).has_value(), row.labels.size() == 4);
    }
}

TEST(floatingcall_Host, OutsideACallThereIsNoSurfaceAndAttachedThereIsNoneToHost) {
    Call idle;
    EXPECT_FALSE(idle.app().surface_id());
    EXPECT_TRUE(idle.app().surfaces().empty());

    Floating call;
    // An attached call already has its surface id, yet offers no surface, because the window
    // itself draws the overlay and a host would show it a second time.
    EXPECT_EQ(call.app().surface_id(), std::optional<std::string>("chat-call:c_lounge"));
    EXPECT_TRUE(call.app().surfaces().empty());
    ASSERT_TRUE(call.click(tg::CallLeave{}));
    EXPECT_FALSE(call.app().surface_id());
}

TEST(floatingcall_Host, MessagesForAnotherSurfaceOrOutsideACallChangeNothing) {
    const Rect desktop{1500, 300, 1820, 484};
    for (auto kind : {SurfaceMessage::Kind::Geometry, SurfaceMessage::Kind::Closed,
                      SurfaceMessage::Kind::AdoptionConfirmed, SurfaceMessage::Kind::ReturnToWindow,
                      SurfaceMessage::Kind::Reattach}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Floating call;
        auto& chat = call.app();
        // The call is detached first, so that a close, return or reattach taken by mistake has
        // something to change.
        chat.handle_surface_message(call.message(SurfaceMessage::Kind::Geometry, desktop));
        ASSERT_TRUE(chat.call_state.placement.is_detached());
        auto before = chat.call_state;
        chat.handle_surface_message(call.message(kind, desktop, "chat-call:c_other"));
        // This id is the message key of the surface request and not the surface's own id, so
        // naming the right channel is not enough.
        chat.handle_surface_message(call.message(kind, std::nullopt, "active-call:c_lounge"));
        EXPECT_EQ(chat.call_state, before);
    }
}

TEST(floatingcall_Host, GeometryDetachesAClosedSurfaceReturnsAndBadRectanglesAreIgnored) {
    Floating call;
    auto& chat = call.app();
    const double inf = std::numeric_limits<double>::infinity();
    // Three bad reports: an infinite edge, a rectangle of zero width from 10 to 10, and none at
    // all. Each has to be dropped while the call is still attached, or the overlay would leave the
    // window for a place that cannot be shown.
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::Geometry, Rect{0, 0, inf, 10}));
    chat.handle_surface_message(
        call.message(SurfaceMessage::Kind::Geometry, Rect{10, 10, 10, 200}));
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::Geometry));
    EXPECT_FALSE(chat.call_state.placement.is_detached());

    const Rect desktop{1500, 300, 1820, 484};
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::Geometry, desktop));
    call.frame();
    ASSERT_TRUE(chat.call_state.placement.is_detached());
    EXPECT_EQ(chat.call_surface_rect(), desktop);
    // The window no longer shows it; the host does.
    EXPECT_FALSE(call.region_of(tg::CallDragHandle{}));
    auto entries = chat.surfaces();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "chat-call:c_lounge");
    EXPECT_EQ(entries[0].rect, desktop);
    EXPECT_EQ(entries[0].frame, chat.call_surface_frame().inflate(8, 8));
    EXPECT_FALSE(entries[0].handing_over);

    // A report with a rectangle is no close; one without raises the return flags.
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::Closed, desktop));
    EXPECT_FALSE(chat.call_state.placement.return_requested());
    // Closing raises a request, and that is all this step checks; the return itself comes with the
    // next message, after which the frame puts the overlay and its grip back into the window.
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::Closed));
    EXPECT_TRUE(chat.call_state.placement.return_requested());
    chat.handle_surface_message(call.message(SurfaceMessage::Kind::ReturnToWindow));
    call.frame();
    EXPECT_FALSE(chat.call_state.placement.is_detached());
    EXPECT_TRUE(chat.surfaces().empty());
    EXPECT_TRUE(chat.app_rect.contains(chat.call_surface_frame().origin()));
    EXPECT_TRUE(call.region_of(tg::CallDragHandle{}));
}

TEST(floatingcall_Host, ACallLeftOnTheDesktopComesBackIntoTheWindowForTheNextOne) {
    Floating call;
    auto& chat = call.app();
    chat.handle_surface_message(
        call.message(SurfaceMessage::Kind::Geometry, Rect{1500, 300, 1820, 484}));
    ASSERT_TRUE(call.click(tg::CallLeave{}));
    EXPECT_TRUE(chat.surfaces().empty());
    // The new call joins the same channel and so gets the same surface id; the desktop placement
    // of the old one must still not carry over.
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.frame();
    EXPECT_TRUE(chat.surfaces().empty());
    EXPECT_TRUE(call.region_of(tg::CallDragHandle{}));
}

TEST(floatingcall_Host, DrawingTheSurfaceAgainReplacesItsRegions) {
    Floating call;
    auto& chat = call.app();
    chat.handle_surface_message(
        call.message(SurfaceMessage::Kind::Geometry, Rect{1500, 300, 1820, 484}));
    call.frame();
    std::size_t window_regions = chat.hit_regions.size();
    auto shot = pelk_ui::launch::ShotFrame::create(1280, 800, pelk_ui::theme::Theme::dark());
    ASSERT_TRUE(shot.ok()) << shot.message();
    auto drawn = shot.value().draw(chat);
    std::size_t after_draw = chat.hit_regions.size();
    EXPECT_EQ(after_draw, window_regions);
    shot.value().draw_floating_surfaces(chat, drawn);
    std::size_t with_surface = chat.hit_regions.size();
    EXPECT_GT(with_surface, after_draw);
    // The second drawing has to drop the surface's old regions as it adds the new ones, otherwise
    // the list would grow with each repeat.
    shot.value().draw_floating_surfaces(chat, drawn);
    EXPECT_EQ(chat.hit_regions.size(), with_surface);
    // The point is in desktop coordinates. The frame starts 12 left of and 40 above the surface
    // rectangle, so 20 and 15 further in gives (1508, 275), inside the grip's strip, which is 30
    // high.
    EXPECT_EQ(chat.hit_test(1500 - 12 + 20, 300 - 40 + 15),
              std::optional<app::UiTarget>(tg::CallDragHandle{}));
}

TEST(floatingcall_Drag, TheGripCarriesTheOverlayAndLeavingTheWindowAsksForASurfaceOnce) {
    Floating call;
    auto& chat = call.app();
    auto& host = call.host();
    auto grip = call.region_of(tg::CallDragHandle{});
    ASSERT_TRUE(grip);
    Rect before = chat.call_surface_rect();
    pelk_ui::Point start{grip->x0 + 40, grip->center().y};
    host.move_pointer(start);
    ASSERT_TRUE(
        host.send(pelk_ui::input::PointerButton{pelk_ui::input::Button::Primary, true, start}));
    EXPECT_TRUE(chat.is_dragging());
    EXPECT_TRUE(chat.needs_animation_frame());

    // Inside the window the overlay follows the pointer.
    EXPECT_TRUE(host.move_pointer({start.x - 300, start.y - 100}));
    // The move is measured from the point of the press, so the overlay shifts by exactly (-300,
    // -100) and does not jump to put its corner at the pointer.
    EXPECT_EQ(chat.call_surface_rect(), before.translate(-300, -100));
    EXPECT_FALSE(chat.surface_request);

    // Out of the window: a request for a desktop surface, framed 8 around the overlay.
    EXPECT_TRUE(host.move_pointer({-40, 300}));
    auto request = chat.take_surface_request();
    ASSERT_TRUE(request);
    // Taking the request clears it, so one hand-over cannot be read as two.
    EXPECT_FALSE(chat.take_surface_request());
    Rect outer = chat.call_surface_frame().inflate(8, 8);
    EXPECT_EQ(request->surface_id, "chat-call:c_lounge");
    EXPECT_EQ(request->message_key, "active-call:c_lounge");
    EXPECT_EQ(request->title, "Active call");
    EXPECT_EQ(request->application_id, "so.pelk.chat");
    EXPECT_EQ(request->rect, chat.call_surface_rect());
    EXPECT_EQ(request->size, chat.call_surface_rect().size());
    EXPECT_EQ(request->anchor, outer);
    EXPECT_EQ(request->outer_frame, outer);
    // Only once while the hand-over is under way; the host is already showing it.
    EXPECT_TRUE(host.move_pointer({-80, 320}));
    EXPECT_FALSE(chat.take_surface_request());
    auto entries = chat.surfaces();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].handing_over);

    host.send(pelk_ui::input::PointerButton{pelk_ui::input::Button::Primary, false, {-80, 320}});
    EXPECT_FALSE(chat.is_dragging());
}

TEST(floatingcall_Scenes, EachCallSceneDrawsItsOwnPictureAndDetachedOnesThroughTheSurfaces) {
    struct Row {
        const char* name;
        bool on_desktop;
    };
    const Row rows[] = {{"call", false},
                        {"share", false},
                        {"floating-call-attached", false},
                        {"floating-call", true},
                        {"floating-call-hover", true},
                        {"floating-call-returning", true},
                        {"floating-call-returned", false}};
    // Holds the pixels of each finished picture; inserting one that is already there fails, which
    // catches a scene that looks like another.
    std::set<std::vector<std::uint8_t>> pictures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chat = call_test::scene_app(row.name);
        chat->call_state.audio_only = true;
        auto shot = pelk_ui::launch::ShotFrame::create(1280, 800, pelk_ui::theme::Theme::dark());
        ASSERT_TRUE(shot.ok()) << shot.message();
        auto& frame = shot.value();
        frame.sync(*chat);
        ASSERT_TRUE(frame.layout(*chat).ok());
        app::apply_floating_call_scene(*chat, row.name);
        auto drawn = frame.draw(*chat);
        bool in_window = false;
        // call and share show the expanded stage and so have no grip, although they are not on the
        // desktop either. The search runs before the surfaces are drawn, as those add a grip of
        // their own to the same list.
        for (const auto& region : chat->hit_regions)
            in_window = in_window || std::holds_alternative<tg::CallDragHandle>(region.target);
        EXPECT_EQ(chat->surfaces().size(), row.on_desktop ? 1u : 0u);
        EXPECT_EQ(in_window, std::string_view(row.name).starts_with("floating") && !row.on_desktop);
        // Paints the surfaces into the picture already drawn; without it a detached overlay would
        // be absent from the pixels compared.
        frame.draw_floating_surfaces(*chat, drawn);
        if (row.on_desktop)
            EXPECT_TRUE(chat->hit_test(chat->call_surface_frame().x0 + 20,
                                       chat->call_surface_frame().y0 + 15));
        EXPECT_TRUE(pictures.insert(drawn.pixels).second) << "the same picture as an earlier scene";
    }
}

}  // namespace
