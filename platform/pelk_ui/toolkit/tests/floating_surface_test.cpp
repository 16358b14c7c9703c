/*
 * Checks how a floating overlay is placed inside the app window, dragged out of it, detached to
 * the desktop and brought back. Each test drives one FloatingPlacement through its calls and reads
 * the result with rect() and the state queries. Animation checks mostly pass times computed from
 * one captured instant, so they do not depend on how fast the test runs. The last test covers the
 * separate validation of rectangles by protocol_rect.
 */
#include "pelk_ui/floating_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pelk_ui::Point;
using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::floating_surface::Clock;
using pelk_ui::floating_surface::FloatingPlacement;
using pelk_ui::floating_surface::kEdgeMargin;
using pelk_ui::floating_surface::kHandoffDuration;

const Rect kApp{0, 0, 1280, 800};

// An attached 360 by 220 frame with room reserved around it. The expectations below rely on 12 at
// the left and right edges and 116 at the bottom, so changing these numbers means changing theirs.
FloatingPlacement placement_with_chrome() {
    FloatingPlacement p(Size{360, 220});
    p.set_attached_chrome(12, 40, 12, 116);
    return p;
}

TEST(toolkit_FloatingPlacement, AnAttachedOverlayRestsAtTheLowerRightInsideTheWindowWithItsChrome) {
    auto p = placement_with_chrome();
    Rect r = p.rect(kApp, kApp);
    EXPECT_EQ(r.x1, 1280 - kEdgeMargin - 12);
    EXPECT_EQ(r.y1, 800 - kEdgeMargin - 116);
    EXPECT_EQ(r.width(), 360);
    EXPECT_EQ(r.height(), 220);
    // A window smaller than the frame pins the frame to its lower right corner.
    Rect small{0, 0, 200, 150};
    Rect pinned = p.rect(small, small);
    // kEdgeMargin is absent here: in a window too small for the frame, only the chrome is kept
    // clear, which gives 188 and 34.
    EXPECT_EQ(pinned.x1, 200 - 12);
    EXPECT_EQ(pinned.y1, 150 - 116);
}

TEST(toolkit_FloatingPlacement, ADragMovesTheOverlayWithinTheWindowAndAsksToLeaveOnce) {
    auto p = placement_with_chrome();
    Rect start = p.rect(kApp, kApp);
    // The grab point lies 20 above the frame's top edge, so a drag may begin outside the frame's
    // own rectangle. The next update moves the pointer by 100 left and 100 up, and the frame has
    // to follow by the same amount.
    p.begin_drag(kApp, kApp, {start.x0 + 20, start.y0 - 20});
    EXPECT_TRUE(p.is_dragging());
    EXPECT_FALSE(p.update_drag(kApp, kApp, {start.x0 - 80, start.y0 - 120}));
    Rect moved = p.rect(kApp, kApp);
    EXPECT_EQ(moved.x0, start.x0 - 100);
    EXPECT_EQ(moved.y0, start.y0 - 100);
    // Far to the left: the frame stops at the window's edge while the pointer is inside.
    EXPECT_FALSE(p.update_drag(kApp, kApp, {5, 300}));
    // The pointer holds the frame 20 from its left edge, so at x = 5 the frame would start at -15.
    // It is held at 12, the left chrome.
    EXPECT_EQ(p.rect(kApp, kApp).x0, 12);
    // The pointer leaves the window: once, then the hand-over is under way.
    EXPECT_TRUE(p.update_drag(kApp, kApp, {-30, 300}));
    EXPECT_TRUE(p.is_handing_over());
    EXPECT_FALSE(p.update_drag(kApp, kApp, {-60, 300}));
    p.end_drag(kApp);
    EXPECT_FALSE(p.is_dragging());
    // Ending the drag leaves the hand-over animation running.
    EXPECT_TRUE(p.is_handoff_animating(Clock::now()));
}

TEST(toolkit_FloatingPlacement, TheHostDetachesItAndAClosedSurfaceComesBackToTheWindow) {
    auto p = placement_with_chrome();
    Rect attached = p.rect(kApp, kApp);
    p.begin_drag(kApp, kApp, attached.center());
    // x = 1400 is past the window's right edge at 1280. The assertion is fatal because the rest of
    // the test presumes a hand-over has begun.
    ASSERT_TRUE(p.update_drag(kApp, kApp, {1400, 400}));
    Rect host{1500, 300, 1860, 520};
    p.detach_at(host, {360, 220}, true);
    EXPECT_TRUE(p.is_detached());
    EXPECT_FALSE(p.is_dragging());
    EXPECT_FALSE(p.is_handing_over());
    EXPECT_TRUE(p.detached_flag());
    // Once detached, rect() returns the host's rectangle unchanged, although it lies wholly
    // outside the app window.
    EXPECT_EQ(p.rect(kApp, kApp), host);
    // A drag cannot start on a detached overlay from the window.
    p.begin_drag(kApp, kApp, {10, 10});
    EXPECT_FALSE(p.is_dragging());

    // Coming back takes two steps: the flags only ask for the return, and confirm_app_adoption
    // completes it and clears the request.
    p.set_return_flags();
    EXPECT_TRUE(p.return_requested());
    EXPECT_TRUE(p.is_handoff_animating(Clock::now()));
    auto now = Clock::now();
    p.confirm_app_adoption(kApp, now);
    EXPECT_FALSE(p.is_detached());
    EXPECT_FALSE(p.return_requested());
    EXPECT_TRUE(p.is_handoff_animating(now));
    // The end is exclusive: at exactly now + kHandoffDuration the animation is already over.
    EXPECT_FALSE(p.is_handoff_animating(now + kHandoffDuration));
    EXPECT_EQ(p.rect(kApp, kApp).size(), (Size{360, 220}));
    EXPECT_TRUE(kApp.contains(p.rect(kApp, kApp).origin()));
}

TEST(toolkit_FloatingPlacement, ReturnFlagsNeedADetachedSurfaceAndClearingKeepsSizeAndPlace) {
    auto p = placement_with_chrome();
    // The overlay is still attached here, so there is nothing to return and the call must have no
    // effect.
    p.set_return_flags();
    EXPECT_FALSE(p.return_requested());
    p.set_size({300, 200});
    Rect before = p.rect(kApp, kApp);
    p.begin_drag(kApp, kApp, before.center());
    p.clear_transient();
    EXPECT_FALSE(p.is_dragging());
    EXPECT_FALSE(p.is_handoff_animating(Clock::now()));
    EXPECT_EQ(p.rect(kApp, kApp), before);
    // Sizes that are no size are ignored.
    p.set_size({0, 200});
    // A size with one bad component is dropped whole; the valid 10 must not replace the height of
    // 200.
    p.set_size({std::nan(""), 10});
    EXPECT_EQ(p.preferred(), (Size{300, 200}));
}

TEST(toolkit_FloatingPlacement, ThePresentationScalesInDuringAHandoffAndIsStillAtRest) {
    auto p = placement_with_chrome();
    auto now = Clock::now();
    Rect content = p.rect(kApp, kApp);
    // Nothing is in transit yet, so the transform is the identity. Further down, passing true as
    // the second argument gives the identity even in the middle of a handoff.
    EXPECT_EQ(p.presentation_transform(content, false, now), pelk_ui::Affine::identity());
    p.reattach_to_app(kApp, kApp, now);
    auto mid = p.presentation_transform(content, false, now + kHandoffDuration / 4);
    EXPECT_LT(mid.a, 1.0);
    EXPECT_GT(mid.a, 0.89);
    // The content's centre stays where it is.
    Point c = content.center();
    // Scaling about the centre needs a * c.x + e = c.x, so e = (1 - a) * c.x. With a = 0.9 and c.x
    // = 1000, e would be 100.
    EXPECT_NEAR(mid.a * c.x + mid.e, c.x, 1e-9);
    EXPECT_NEAR(mid.d * c.y + mid.f, c.y, 1e-9);
    EXPECT_EQ(p.presentation_transform(content, true, now + kHandoffDuration / 4),
              pelk_ui::Affine::identity());
    EXPECT_EQ(p.presentation_transform(content, false, now + kHandoffDuration),
              pelk_ui::Affine::identity());
}

TEST(toolkit_FloatingPlacement, AReturningSurfaceFollowsThePointerAndLandsWhereItWasDropped) {
    auto p = placement_with_chrome();
    p.detach_to_desktop({760, 300, 1120, 520});
    ASSERT_TRUE(p.is_detached());
    // With the return requested, the detached overlay accepts a drag, which the earlier test shows
    // being refused without it.
    p.set_return_flags();
    // The pointer is 180 right of and 18 above the frame's origin at (760, 300). Keeping that
    // offset, a pointer at (720, 210) puts the origin at (540, 228), and the size of 360 by 220
    // gives the far corner (900, 448).
    p.begin_drag(kApp, kApp, {940, 282});
    ASSERT_TRUE(p.is_dragging());
    EXPECT_FALSE(p.update_drag(kApp, kApp, {720, 210}));
    EXPECT_EQ(p.rect(kApp, kApp), (Rect{540, 228, 900, 448}));
    p.reattach_to_app(kApp, kApp);
    EXPECT_FALSE(p.is_detached());
    EXPECT_FALSE(p.is_dragging());
    EXPECT_EQ(p.rect(kApp, kApp), (Rect{540, 228, 900, 448}));
    // Dropped partly outside, it is kept inside the window.
    p.detach_to_desktop({1100, 700, 1460, 920});
    p.reattach_to_app(kApp, kApp);
    // The dropped frame reached 1460 and 920. It is pulled back to 1268 and 684, leaving room for
    // the chrome but adding no kEdgeMargin.
    EXPECT_EQ(p.rect(kApp, kApp).x1, 1280 - 12);
    EXPECT_EQ(p.rect(kApp, kApp).y1, 800 - 116);
}

TEST(toolkit_FloatingPlacement, APinnedHandoffHoldsItsPictureAndAsksForNoFrames) {
    struct Row {
        const char* name;
        std::uint32_t permille;
        bool scaled;
    };
    // Progress is in thousandths. Values from 1000 up count as finished, so 4000 must look the
    // same as 1000.
    const Row rows[] = {{"start", 0, true},
                        {"half way", 500, true},
                        {"done", 1000, false},
                        {"beyond", 4000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto p = placement_with_chrome();
        Rect content = p.rect(kApp, kApp);
        auto now = Clock::now();
        p.reattach_to_app(kApp, kApp, now);
        p.pin_handoff_for_visual_review(row.permille);
        // Ten durations later an unpinned handoff would be at rest, so a remaining scale shows
        // that the pinned progress ignores the clock.
        auto later = p.presentation_transform(content, false, now + 10 * kHandoffDuration);
        EXPECT_EQ(later.a < 1.0, row.scaled);
        EXPECT_EQ(p.presentation_transform(content, true, now), pelk_ui::Affine::identity());
        // The picture is held still, so the placement must not report an animation even at the
        // moment the handoff began.
        EXPECT_FALSE(p.is_handoff_animating(now));
        p.clear_transient();
        EXPECT_FALSE(p.pinned_handoff());
    }
}

TEST(toolkit_FloatingPlacement, ProtocolRectsMustBeFinitePositiveAndSane) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        Rect rect;
        bool valid;
    };
    // The last row is finite and measures 10 by 10, so only a limit on how far coordinates may
    // reach can refuse it. The second row keeps that limit from ruling out monitors left of the
    // origin.
    const Row rows[] = {
        {"ordinary", {100, 100, 460, 320}, true},
        {"negative origin on a left monitor", {-1900, 0, -1540, 220}, true},
        {"empty", {100, 100, 100, 320}, false},
        {"inverted", {460, 100, 100, 320}, false},
        {"infinite", {0, 0, inf, 10}, false},
        {"not a number", {0, std::nan(""), 10, 10}, false},
        {"absurdly far", {1e9, 0, 1e9 + 10, 10}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pelk_ui::floating_surface::protocol_rect(row.rect).has_value(), row.valid);
    }
}

}  // namespace
