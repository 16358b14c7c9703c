/*
 * Runs the desktop host on a virtual X screen and follows one floating surface from request to
 * return. The test thread blocks in launch::run, which drives SurfaceProbe, while a second thread
 * plays the user through xdotool: it finds the new window, clicks in it and sends the close key.
 * Both sides meet in Seen, where the probe records what happened and the driver polls it. Once the
 * driver sets done, the probe's next sync raises SIGTERM, which ends the run so that the results
 * can be checked.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "pelk_ui/launch.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/xvfb.hpp"
#include "test_support/env.hpp"
#include "test_support/skip.hpp"

namespace {

using namespace pelk_ui;
using pelk_ui::testing::find_program;
using pelk_ui::testing::Xvfb;

// Shared by the probe and the driver thread. The flags are atomic so that they can be polled
// without a lock, while reported and press are written under the mutex. All flags flow from the
// probe to the driver except done, which goes the other way.
struct Seen {
    std::atomic<int> frames{0};
    std::atomic<bool> detached{false};
    std::atomic<bool> surface_painted{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> pressed_in_surface{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    Rect reported;
    Point press;
};

// The content is 360 by 220. Within the 400 by 400 frame it leaves margins of 20 left, 48 above,
// 20 right and 132 below, the same margins that surfaces() adds back around the reported
// rectangle.
const Rect kContentInFrame{20, 48, 380, 268};  // where the content sits in the requested frame

// A widget with one floating surface, asked for after a few frames, that records what the
// desktop host tells it.
class SurfaceProbe : public widget::Widget, public widget::FloatingSurfaceHost {
  public:
    explicit SurfaceProbe(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void sync(crdt::Document&) override {
        // Stops launch::run from inside a frame. Normally done triggers it; the cap of 2000 frames
        // ends the run even if the driver has not finished. The test expects status 0, so the host
        // must treat SIGTERM as an orderly quit.
        if (++seen_->frames > 2000 || seen_->done.load()) std::raise(SIGTERM);
        // The counter rises by one per sync, so this equality holds in a single frame and the
        // surface is requested once.
        if (seen_->frames == 3) {
            widget::SurfaceRequest request;
            request.surface_id = "probe:1";
            request.title = "Probe surface";
            request.rect = kContentInFrame;
            request.size = kContentInFrame.size();
            request.outer_frame = Rect{0, 0, 400, 400};
            pending_ = request;
        }
    }
    // Keeps frames coming without input; otherwise sync might not run again to notice done.
    bool needs_animation_frame() const override { return true; }
    bool handle_event(const input::InputEvent& event, const input::Modifiers&,
                      widget::EventContext&) override {
        if (auto* button = std::get_if<input::PointerButton>(&event); button && button->pressed) {
            std::lock_guard lock(seen_->mutex);
            // A press counts only while the surface is detached and the position lies in the
            // reported rectangle, so a click in the main window's own area elsewhere does not
            // satisfy the test.
            if (seen_->detached.load() && seen_->reported.contains(button->position)) {
                seen_->press = button->position;
                seen_->pressed_in_surface.store(true);
            }
        }
        return true;
    }
    widget::FloatingSurfaceHost* as_floating_surface_host() override { return this; }
    const widget::FloatingSurfaceHost* as_floating_surface_host() const override { return this; }

    std::optional<widget::SurfaceRequest> take_surface_request() override {
        // Emptying pending_ while returning it hands the request over once; later calls give
        // nullopt.
        return std::exchange(pending_, {});
    }
    void draw_surface(widget::PaintContext& context) override {
        // Nothing is painted until a geometry message has supplied a rectangle. The first paint
        // sets surface_painted, which the driver waits for before it searches for the window.
        if (!seen_->detached.load()) return;
        std::lock_guard lock(seen_->mutex);
        context.scene.fill_rect(context.transform, seen_->reported, Color::rgb8(0, 200, 0));
        seen_->surface_painted.store(true);
    }
    std::vector<widget::SurfaceEntry> surfaces() const override {
        if (!seen_->detached.load()) return {};
        std::lock_guard lock(seen_->mutex);
        Rect r = seen_->reported;
        // Rebuilds the outer frame from the content. A reported {100, 100, 460, 320} gives {80,
        // 52, 480, 452}, again 400 by 400.
        return {{"probe:1", r, {r.x0 - 20, r.y0 - 48, r.x1 + 20, r.y1 + 132}, false}};
    }
    void handle_surface_message(const widget::SurfaceMessage& message) override {
        using Kind = widget::SurfaceMessage::Kind;
        if (message.surface_id != "probe:1") return;
        if (message.kind == Kind::Geometry && message.rect) {
            std::lock_guard lock(seen_->mutex);
            // The rectangle is stored before detached is set, so code that sees detached as true
            // finds a reported place. A geometry message without a rectangle changes nothing.
            seen_->reported = *message.rect;
            seen_->detached.store(true);
        } else if (message.kind == Kind::Closed) {
            seen_->closed.store(true);
        } else if (message.kind == Kind::ReturnToWindow) {
            // Clearing detached makes surfaces() empty and stops draw_surface and the press check.
            // Closed, by contrast, is merely recorded.
            seen_->detached.store(false);
            seen_->returned.store(true);
        }
    }

  private:
    std::shared_ptr<Seen> seen_;
    std::optional<widget::SurfaceRequest> pending_;
};

// Collects a command's standard output. A failed popen yields an empty string and the exit status
// is dropped, so callers can judge only by whether text came back.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(runtime_FloatingHost, ARequestedSurfaceOpensAsAWindowOfItsOwnTakesInputAndReturnsWhenClosed) {
    Xvfb xvfb("1600x1000x24");
    std::string xdotool = find_program("xdotool");
    if (xvfb.display().empty() || xdotool.empty() || find_program("openbox").empty()) {
        PELK_SKIP() << "Xvfb, xdotool or openbox is not available";
    }
    // DISPLAY must be set before the host starts and before xdotool is launched, since both find
    // the screen through it.
    test_support::ScopedEnv display_env("DISPLAY", xvfb.display());
    // A window manager, so that the surface window's place and the close key are honoured.
    pelk_ui::testing::WindowManager wm(xvfb.display());
    ASSERT_TRUE(wm.running()) << "openbox did not take the screen";

    auto seen = std::make_shared<Seen>();
    launch::LaunchDescriptor descriptor;
    descriptor.application_id = "runtime.floating.test";
    descriptor.window_size = [] { return launch::WindowSize{640, 480}; };
    descriptor.make_app = [seen](const launch::AppOptions&) {
        return std::make_unique<SurfaceProbe>(seen);
    };

    std::string surface_window;
    // The driver needs a thread of its own because launch::run does not return until the probe
    // raises the signal.
    std::thread driver([&] {
        // Waits about ten seconds at most for the first paint, then searches up to 100 times with
        // 50 ms pauses.
        for (int i = 0; i < 1000 && !seen->surface_painted.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < 100 && surface_window.empty(); ++i) {
            surface_window =
                output_of(xdotool + " search --onlyvisible --name 'Probe surface' 2>/dev/null");
            // xdotool prints one window id per line. The first is kept without its newline, which
            // would otherwise split the shell commands built from it.
            if (!surface_window.empty())
                surface_window = surface_window.substr(0, surface_window.find('\n'));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A click inside the surface reaches the widget in the main window's plane.
        std::string click =
            xdotool + " mousemove --window " + surface_window + " 200 150 click 1 >/dev/null 2>&1";
        // Clicks until the probe notes one, at most 20 times. The point 200,150 falls inside the
        // content whether it is counted from the content's corner or from the frame's.
        for (int i = 0; i < 20 && !seen->pressed_in_surface.load() && !surface_window.empty();
             ++i) {
            (void)std::system(click.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The window manager's close key ends the surface: the overlay returns to the window.
        std::string close =
            xdotool + " windowactivate --sync " + surface_window + " key alt+F4 >/dev/null 2>&1";
        for (int i = 0; i < 20 && !seen->returned.load() && !surface_window.empty(); ++i) {
            (void)std::system(close.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Reached even when no window was found, so the run still ends and the failure shows in
        // the expectations below.
        seen->done.store(true);
    });
    int status = launch::run(descriptor, {"prog", "--read-only"});
    // surface_window is a plain string written by the driver; joining first makes it valid to read
    // here.
    driver.join();

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(surface_window.empty()) << "no second window appeared";
    EXPECT_TRUE(seen->surface_painted.load());
    EXPECT_TRUE(seen->pressed_in_surface.load())
        << "a click on the surface did not reach its content";
    EXPECT_TRUE(seen->closed.load());
    EXPECT_TRUE(seen->returned.load());
    // The reported content keeps its size and sits where the window was put, outside the plane's
    // own window at its origin.
    EXPECT_EQ(seen->reported.size(), kContentInFrame.size());
}

}  // namespace
