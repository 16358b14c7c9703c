#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/frame_pacing.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/wake.hpp"

namespace {

using namespace pelk_ui;

// Counts its paints; what it reports to the pacer is set by the test.
class Counter : public widget::Widget {
  public:
    int paints = 0;
    bool animating = false;
    bool calling = false;
    bool changed = false;
    std::optional<widget::Instant> timer;
    std::function<void(crdt::Document&)> on_sync;

    void sync(crdt::Document& doc) override {
        if (on_sync) on_sync(doc);
    }
    void draw(widget::PaintContext&) override { ++paints; }
    bool needs_animation_frame() const override { return animating; }
    bool in_call() const override { return calling; }
    bool take_state_changed() override { return std::exchange(changed, false); }
    std::optional<widget::Instant> next_timer(widget::Instant) const override { return timer; }
};

// The window loop's turn without a window: sync, a paint when the pacer asks for one, then
// the interval it chose. No clock: each call is one turn.
class Loop {
  public:
    explicit Loop(Counter& root) : root_(root), cycle_(root, doc_) {}

    int turn() {
        cycle_.sync();
        if (pacer_.should_paint(root_, doc_, size, scale, now)) {
            (void)cycle_.layout(size);
            std::vector<std::uint8_t> pixels(64 * 4 * 40);
            surface::CairoScene scene(pixels.data(), 64, 40, 64 * 4);
            cycle_.paint(scene,
                         {theme_, text_, permissions_, presence_, scale, widget::Clock::now()});
        }
        return pacer_.next_interval_ms(root_, now);
    }
    // Runs `turns` turns and answers the paints they made.
    int run(int turns) {
        int before = root_.paints;
        for (int i = 0; i < turns; ++i) last_interval = turn();
        return root_.paints - before;
    }
    void wake() { pacer_.wake(); }

    Size size{64, 40};
    float scale = 1;
    widget::Instant now{};  // the loop's clock, moved by the test
    int last_interval = 0;

  private:
    Counter& root_;
    crdt::Document doc_;
    frame::FrameCycle cycle_;
    frame::FramePacer pacer_;
    theme::Theme theme_ = theme::Theme::dark();
    text_render::TextRenderer text_;
    permissions::PermissionContext permissions_ = permissions::PermissionContext::permissive();
    presence::PresenceCtx presence_;
};

TEST(runtime_FramePacing, AnIdleWidgetIsPaintedOnceAndThenOnlySynced) {
    Counter root;
    int syncs = 0;
    root.on_sync = [&](crdt::Document&) { ++syncs; };
    Loop loop(root);
    EXPECT_EQ(loop.run(200), 1);
    EXPECT_EQ(syncs, 200);
    EXPECT_EQ(loop.last_interval, frame::kNoTimer);
}

TEST(runtime_FramePacing, EachCauseBringsOnePaintAndNoMore) {
    struct Row {
        const char* name;
        std::function<void(Loop&, Counter&)> cause;
    };
    const std::vector<Row> rows = {
        {"input, a resize or an expose woke the loop", [](Loop& loop, Counter&) { loop.wake(); }},
        {"the widget reports a change", [](Loop&, Counter& root) { root.changed = true; }},
        {"the window has a new size",
         [](Loop& loop, Counter&) {
             loop.size = {80, 40};
         }},
        {"the window has a new scale", [](Loop& loop, Counter&) { loop.scale = 2; }},
        {"sync changed the document",
         [](Loop&, Counter& root) {
             root.on_sync = [&root](crdt::Document& doc) {
                 (void)doc.put(crdt::ROOT, "k", "v");
                 root.on_sync = nullptr;
             };
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Counter root;
        Loop loop(root);
        ASSERT_EQ(loop.run(5), 1);
        row.cause(loop, root);
        EXPECT_EQ(loop.run(20), 1);
        EXPECT_EQ(loop.last_interval, frame::kNoTimer);
    }
}

TEST(runtime_FramePacing, AnimationFramesPaintUntilOneFrameAfterTheLastAsk) {
    Counter root;
    Loop loop(root);
    ASSERT_EQ(loop.run(3), 1);
    root.animating = true;
    // The turn that asks paints nothing new yet; each following turn paints.
    EXPECT_EQ(loop.turn(), frame::kAnimationMs);
    EXPECT_EQ(loop.run(4), 4);
    root.animating = false;
    // The turn after the last ask paints (a finished load), and one more after the widget stopped.
    EXPECT_EQ(loop.run(1), 1);
    EXPECT_EQ(loop.last_interval, frame::kAnimationMs);
    EXPECT_EQ(loop.run(1), 1);
    EXPECT_EQ(loop.last_interval, frame::kNoTimer);
    EXPECT_EQ(loop.run(20), 0);
}

// A call's turns come from its media's wakes, not from a pace of the loop's own.
TEST(runtime_FramePacing, ACallPaintsEveryTurnAndSetsNoPaceOfItsOwn) {
    Counter root;
    Loop loop(root);
    root.calling = true;
    EXPECT_EQ(loop.run(10), 10);
    EXPECT_EQ(loop.last_interval, frame::kNoTimer);
    root.calling = false;
    EXPECT_EQ(loop.run(10), 0);
    EXPECT_EQ(loop.last_interval, frame::kNoTimer);
}

TEST(runtime_FramePacing, AWidgetTimerSetsTheWaitAndPaintsOnceWhenDue) {
    Counter root;
    Loop loop(root);
    ASSERT_EQ(loop.run(3), 1);
    root.timer = loop.now + std::chrono::milliseconds(550);
    EXPECT_EQ(loop.turn(), 550);
    loop.now += std::chrono::milliseconds(200);
    EXPECT_EQ(loop.run(1), 0);
    EXPECT_EQ(loop.last_interval, 350);
    loop.now += std::chrono::milliseconds(350);
    root.timer.reset();
    EXPECT_EQ(loop.run(1), 1);
    EXPECT_EQ(loop.last_interval, frame::kNoTimer);
    EXPECT_EQ(loop.run(5), 0);
}

// A loop that sleeps as the window's does: with no interval it waits for a wake alone. Over a
// quiet stretch it takes no turn; a background result wakes it once, and sync takes it up.
TEST(runtime_FramePacing, ASleepingLoopWakesForABackgroundResultAndOtherwiseStaysAsleep) {
    struct Waker {
        std::mutex mutex;
        std::condition_variable woken;
        int pending = 0;
    } waker;
    wake::install_waker(
        [](void* context) {
            auto* w = static_cast<Waker*>(context);
            std::lock_guard lock(w->mutex);
            ++w->pending;
            w->woken.notify_all();
        },
        &waker);
    // Waits as the window does; a bound keeps a broken loop from hanging the test and is no
    // measure of anything. Answers whether a wake came.
    auto sleep = [&](int interval, std::chrono::milliseconds bound) {
        std::unique_lock lock(waker.mutex);
        auto limit = interval == frame::kNoTimer ? bound : std::chrono::milliseconds(interval);
        bool woke = waker.woken.wait_for(lock, limit, [&] { return waker.pending > 0; });
        waker.pending = 0;
        return woke;
    };

    Counter root;
    std::mutex results_mutex;
    std::vector<int> results;
    int taken = 0;
    root.on_sync = [&](crdt::Document&) {
        std::lock_guard lock(results_mutex);
        taken += static_cast<int>(results.size());
        results.clear();
    };
    Loop loop(root);
    int interval = loop.turn();
    ASSERT_EQ(interval, frame::kNoTimer);

    int turns = 0;
    for (int i = 0; i < 3; ++i) {
        if (sleep(interval, std::chrono::milliseconds(100))) ++turns, interval = loop.turn();
    }
    EXPECT_EQ(turns, 0);

    std::thread worker([&] {
        {
            std::lock_guard lock(results_mutex);
            results.push_back(42);
        }
        wake::request_wake();
    });
    ASSERT_TRUE(sleep(interval, std::chrono::seconds(30)));
    interval = loop.turn();
    worker.join();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(interval, frame::kNoTimer);
    EXPECT_FALSE(sleep(interval, std::chrono::milliseconds(100)));
    wake::install_waker(nullptr, nullptr);
}

}  // namespace
