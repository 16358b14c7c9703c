#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "log_capture.hpp"
#include "pelk_ui/launch.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/xvfb.hpp"
#include "test_support/env.hpp"
#include "test_support/skip.hpp"
#include "x_errors.hpp"

// Last: Xlib's macros (None, Bool, ...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

using namespace pelk_ui;
using runtime_test_support::LogCapture;

using pelk_ui::testing::find_program;
using pelk_ui::testing::Xvfb;

// What the probe saw; it outlives the probe, which the loop drops before it returns.
struct Seen {
    std::atomic<bool> painted{false};
    std::atomic<bool> done{false};
    std::atomic<bool> pressed{false};
    int frames = 0;
    Size size;
    permissions::PermissionContext permissions;
    std::vector<input::InputEvent> events;
};

// Records what reaches the root widget; ends the window by SIGTERM once it has seen typed text,
// or after a bounded number of frames.
class Probe : public widget::Widget {
  public:
    explicit Probe(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void sync(crdt::Document&) override {
        if (++seen_->frames > 600 || seen_->done.load()) std::raise(SIGTERM);
    }
    void apply_layout(const layout::LayoutTree& tree, layout::NodeId node, double,
                      double) override {
        if (auto box = tree.layout(node)) seen_->size = box->size;
    }
    void paint(widget::PaintContext& context, const permissions::PermissionContext& p,
               const presence::PresenceCtx&) override {
        seen_->permissions = p;
        context.scene.fill_rect(context.transform, Rect{0, 0, 50, 50}, Color::rgb8(255, 0, 0));
        seen_->painted.store(true);
    }
    bool handle_event(const input::InputEvent& event, const input::Modifiers&,
                      widget::EventContext&) override {
        seen_->events.push_back(event);
        if (std::holds_alternative<input::PointerButton>(event)) seen_->pressed.store(true);
        if (auto* text = std::get_if<input::TextInput>(&event);
            text && text->text.find('i') != std::string::npos) {
            seen_->done.store(true);
        }
        return true;
    }
    // Frames at the animation pace keep the bounded wait short.
    bool needs_animation_frame() const override { return true; }

  private:
    std::shared_ptr<Seen> seen_;
};

TEST(runtime_Window, RealInputReachesTheRootAndSigtermEndsTheLoop) {
    Xvfb xvfb;
    std::string xdotool = find_program("xdotool");
    if (xvfb.display().empty() || xdotool.empty())
        PELK_SKIP() << "Xvfb or xdotool is not available";
    test_support::ScopedEnv display_env("DISPLAY", xvfb.display());

    auto seen = std::make_shared<Seen>();
    launch::LaunchDescriptor descriptor;
    descriptor.application_id = "runtime.window.test";
    descriptor.window_size = [] { return launch::WindowSize{640, 480}; };
    descriptor.make_app = [seen](const launch::AppOptions&) {
        return std::make_unique<Probe>(seen);
    };

    std::thread driver([&] {
        for (int i = 0; i < 1000 && !seen->painted.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // X may drop a click that races the window's mapping: click until one arrives.
        std::string click = xdotool +
                            " search --sync --onlyvisible --name runtime.window.test"
                            " mousemove --window %1 100 80 click 1 >/dev/null 2>&1";
        for (int i = 0; i < 20 && !seen->pressed.load(); ++i) {
            (void)std::system(click.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Typed keys go to the focused window; retry in case focus lagged behind the mapping.
        std::string type = xdotool + " type hi >/dev/null 2>&1";
        for (int i = 0; i < 20 && !seen->done.load(); ++i) {
            (void)std::system(type.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int status = launch::run(descriptor, {"prog", "--read-only"});
    driver.join();

    EXPECT_EQ(status, 0);
    EXPECT_TRUE(seen->done.load()) << "typed text never arrived";
    EXPECT_EQ(seen->size, (Size{640, 480}));
    EXPECT_EQ(seen->permissions, permissions::PermissionContext::read_only());
    bool pressed = false, released = false;
    for (const auto& event : seen->events) {
        if (auto* button = std::get_if<input::PointerButton>(&event)) {
            EXPECT_EQ(button->button, input::Button::Primary);
            EXPECT_EQ(button->position, (Point{100, 80}));  // scale 1 under Xvfb
            (button->pressed ? pressed : released) = true;
        }
    }
    EXPECT_TRUE(pressed && released);
    // The loop left the process's own signal handling as it found it.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Reads the counter a store file holds, without taking the store's lock; -1 when it has none.
std::int64_t stored_frames(const std::filesystem::path& file) {
    persist::StoreOptions read_only;
    read_only.read_only = true;
    auto store = persist::open_migrating(read_only, {}, file);
    if (!store.ok()) return -1;
    auto frames = (*store)->doc().get(crdt::ROOT, "frames");
    auto* scalar = frames ? std::get_if<crdt::Scalar>(&*frames) : nullptr;
    auto* value = scalar ? std::get_if<std::int64_t>(scalar) : nullptr;
    return value ? *value : -1;
}

// Writes a counter into the document in every sync and ends the window after a few frames. In
// its last frame it reads what the file holds while the window still runs.
class Counter : public widget::Widget {
  public:
    Counter(int stop_after, std::filesystem::path file, std::shared_ptr<std::int64_t> seen_running)
        : stop_after_(stop_after), file_(std::move(file)), seen_running_(std::move(seen_running)) {}
    void sync(crdt::Document& doc) override {
        ++frames_;
        if (frames_ == stop_after_) *seen_running_ = stored_frames(file_);
        (void)doc.put(crdt::ROOT, "frames", std::int64_t{frames_});
        if (frames_ == stop_after_) std::raise(SIGTERM);
    }
    bool needs_animation_frame() const override { return true; }

  private:
    int stop_after_;
    std::filesystem::path file_;
    std::shared_ptr<std::int64_t> seen_running_;
    std::int64_t frames_ = 0;
};

TEST(runtime_Window, EveryChangedFrameIsFlushedAndTheLastSurvivesSigterm) {
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    test_support::ScopedEnv display_env("DISPLAY", xvfb.display());
    char pattern[] = "/tmp/runtime_window.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path dir = pattern;
    std::filesystem::path file = dir / "doc.pelkdoc";

    auto seen_running = std::make_shared<std::int64_t>(-1);
    launch::LaunchDescriptor descriptor;
    descriptor.application_id = "runtime.window.flush";
    descriptor.window_size = [] { return launch::WindowSize{320, 200}; };
    descriptor.make_app = [file, seen_running](const launch::AppOptions&) {
        return std::make_unique<Counter>(5, file, seen_running);
    };
    descriptor.open_store = [file](const persist::StoreOptions& options,
                                   const persist::StoreHooks& hooks) {
        return persist::open_migrating(options, hooks, file);
    };
    EXPECT_EQ(launch::run(descriptor, {"prog"}), 0);

    // The fourth frame's change was in the file before the window ended, and the fifth after.
    EXPECT_EQ(*seen_running, 4);
    EXPECT_EQ(stored_frames(file), 5);
    std::filesystem::remove_all(dir);
}

// Does what SDL's wakeup does when it races a window's teardown: one connection destroys a
// window while another still has an event on its way to it. The error reaches the second
// connection when it is next read, here at close as in SDL_Quit.
void send_to_a_window_that_is_gone(const std::string& display) {
    Display* owner = XOpenDisplay(display.c_str());
    Display* sender = XOpenDisplay(display.c_str());
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(sender, nullptr);
    Window window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 10, 10, 0, 0, 0);
    XSync(owner, False);
    XDestroyWindow(owner, window);
    XSync(owner, False);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.format = 8;
    XSendEvent(sender, window, False, NoEventMask, &event);
    XCloseDisplay(sender);
    XCloseDisplay(owner);
}

std::atomic<int> earlier_handler_calls{0};
extern "C" int earlier_handler(Display*, XErrorEvent* error) {
    if (error->error_code == BadAtom) earlier_handler_calls.fetch_add(1);
    return 0;
}

TEST(runtime_Window, AnXErrorOnAWindowThatIsGoneIsLoggedAndOthersPassOn) {
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    LogCapture logs;
    XErrorHandler before = XSetErrorHandler(earlier_handler);
    {
        launch::XErrorTolerance tolerance;
        // Without the tolerance Xlib's default handler would end this process here.
        send_to_a_window_that_is_gone(xvfb.display());
        EXPECT_TRUE(logs.saw_field("request", std::to_string(X_SendEvent)));
        // Any other error is not ours to hide.
        Display* display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        char* name = XGetAtomName(display, Atom(0x7fffffff));
        EXPECT_EQ(name, nullptr);
        XCloseDisplay(display);
        EXPECT_EQ(earlier_handler_calls.load(), 1);
    }
    // The earlier handler is back once the tolerance ends.
    EXPECT_EQ(XSetErrorHandler(before), &earlier_handler);
}

// Meets an X error on a window that is gone during its first frame, then ends the window.
class MeetsAGoneWindow : public widget::Widget {
  public:
    explicit MeetsAGoneWindow(std::string display) : display_(std::move(display)) {}
    void sync(crdt::Document&) override {
        if (frames_++ == 0) send_to_a_window_that_is_gone(display_);
        if (frames_ == 3) std::raise(SIGTERM);
    }
    bool needs_animation_frame() const override { return true; }

  private:
    std::string display_;
    int frames_ = 0;
};

TEST(runtime_Window, AnXErrorOnAWindowThatIsGoneDoesNotEndTheLoop) {
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    test_support::ScopedEnv display_env("DISPLAY", xvfb.display());
    LogCapture logs;
    XErrorHandler before = XSetErrorHandler(earlier_handler);
    launch::LaunchDescriptor descriptor;
    descriptor.application_id = "runtime.window.xerror";
    descriptor.window_size = [] { return launch::WindowSize{320, 200}; };
    std::string display = xvfb.display();
    descriptor.make_app = [display](const launch::AppOptions&) {
        return std::make_unique<MeetsAGoneWindow>(display);
    };
    EXPECT_EQ(launch::run(descriptor, {"prog"}), 0);
    EXPECT_TRUE(logs.saw_field("request", std::to_string(X_SendEvent)));
    // The process's own handler is back once the window is gone.
    EXPECT_EQ(XSetErrorHandler(before), &earlier_handler);
}

}  // namespace
