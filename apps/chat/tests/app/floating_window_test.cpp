// The real chat under Xvfb with a window manager: a call carried out of the window by its
// title bar opens as a desktop window of its own that shows the overlay, and closing that
// window brings the call back into the chat's window, from where it can be carried out again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/xvfb.hpp"
#include "subprocess.hpp"
#include "test_support/skip.hpp"

// Last: Xlib's macros (None, Bool, ...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using pelk_ui::Point;
using pelk_ui::Rect;

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A window manager owns WM_S0 once it manages the screen; a window mapped before may never be
// managed.
bool wait_for_window_manager(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return false;
    Atom selection = XInternAtom(x, "WM_S0", False);
    bool managed = false;
    for (int i = 0; i < 500 && !managed; ++i) {
        managed = XGetSelectionOwner(x, selection) != 0;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(x);
    return managed;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's place on the screen and its size, from the X server (a window manager's frame
// around it is not counted).
std::optional<Geometry> geometry_of(const std::string& display, const std::string& window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return std::nullopt;
    Window w = std::strtoul(window.c_str(), nullptr, 10);
    std::optional<Geometry> g;
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (XGetWindowAttributes(d, w, &attributes) &&
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
        g = Geometry{x, y, attributes.width, attributes.height};
    }
    XCloseDisplay(d);
    return g;
}

// The colour of a screen pixel, as 8-bit channels.
std::optional<std::array<int, 3>> screen_pixel(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return std::nullopt;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    std::optional<std::array<int, 3>> rgb;
    if (image != nullptr) {
        unsigned long p = XGetPixel(image, 0, 0);
        rgb = std::array<int, 3>{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return rgb;
}

bool near(const std::array<int, 3>& a, const pelk_ui::Color& c) {
    int want[3] = {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                   int(std::lround(c.b * 255))};
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - want[i]) > 4) return false;
    return true;
}

// Where the starter workspace's voice channel and, once its call floats, the call's title bar
// are: the same chat in the headless host at the window's size.
struct Places {
    Point voice_channel;
    Point grip;
};

std::optional<Places> places_in_a_fresh_chat() {
    auto chat = chat_test::normal_app();
    app::ChatApp* app = chat.get();
    pelk_ui::testing::TestHost host(std::move(chat), {});
    auto region = [&](const app::UiTarget& target) -> std::optional<Rect> {
        std::optional<Rect> found;
        for (const auto& r : app->hit_regions)
            if (r.target == target) found = r.rect;
        return found;
    };
    if (!host.frame().ok() || !host.frame().ok()) return std::nullopt;
    std::optional<Rect> chip;
    for (const auto& r : app->hit_regions)
        if (std::holds_alternative<app::target::VoiceChannel>(r.target))
            chip = chip ? chip : r.rect;
    if (!chip) return std::nullopt;
    host.click(chip->center());
    if (!host.frame().ok() || !app->call_state.in_call || app->call_state.expanded)
        return std::nullopt;
    auto bar = region(app::target::CallDragHandle{});
    if (!bar) return std::nullopt;
    return Places{chip->center(), {bar->x0 + 60, bar->center().y}};
}

TEST(app_FloatingWindow, ACallCarriedOutOpensADesktopWindowAndClosingItBringsItBack) {
    // The chat binds its document sync and media endpoints: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    pelk_ui::testing::Xvfb xvfb("1920x1200x24");
    std::string xdotool = pelk_ui::testing::find_program("xdotool");
    std::string openbox = pelk_ui::testing::find_program("openbox");
    if (xvfb.display().empty() || xdotool.empty() || openbox.empty()) {
        if (std::getenv("CI")) FAIL() << "Xvfb, xdotool and openbox are needed";
        GTEST_SKIP() << "Xvfb, xdotool or openbox is not available";
    }
    auto places = places_in_a_fresh_chat();
    ASSERT_TRUE(places) << "the headless chat shows no voice channel or no floating call";
    xdotool = "DISPLAY=" + xvfb.display() + " " + xdotool;

    pid_t wm = fork();
    if (wm == 0) {
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        execl(openbox.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(wait_for_window_manager(xvfb.display())) << "openbox did not take the screen";

    fs::path dir = app_test::make_temp_dir("app_floating_window");
    app_test::Launch launch;
    launch.argv = {PELK_CHAT_BIN};
    launch.env = {{"DISPLAY", xvfb.display()}, {"PELK_CHAT_DATA", (dir / "data").string()}};
    launch.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    app_test::Child chat(launch);
    ASSERT_TRUE(chat.started());

    auto find_window = [&](const std::string& name) {
        std::string id;
        for (int i = 0; i < 100 && id.empty(); ++i) {
            id = first_line(
                output_of(xdotool + " search --onlyvisible --name '" + name + "' 2>/dev/null"));
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return id;
    };
    auto gone = [&](const std::string& name) {
        for (int i = 0; i < 100; ++i) {
            if (first_line(
                    output_of(xdotool + " search --onlyvisible --name '" + name + "' 2>/dev/null"))
                    .empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    std::string main_window = find_window("so.pelk.chat");
    ASSERT_FALSE(main_window.empty()) << "the chat's window did not appear";
    auto main = geometry_of(xvfb.display(), main_window);
    ASSERT_TRUE(main);

    // Into the call through the sidebar's voice channel; the document shows the local ticket once
    // joined.
    app_test::Launch dump = launch;
    dump.argv.push_back("--dump-doc");
    bool joined = false;
    for (int i = 0; i < 20 && !joined; ++i) {
        (void)std::system((xdotool + " mousemove --window " + main_window + " " +
                           std::to_string(int(places->voice_channel.x)) + " " +
                           std::to_string(int(places->voice_channel.y)) +
                           " click 1 >/dev/null 2>&1")
                              .c_str());
        for (int j = 0; j < 10 && !joined; ++j) {
            joined = app_test::run(dump, std::chrono::seconds(20)).out.find("sim://local") !=
                     std::string::npos;
            if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(joined) << "the chat did not join a call";

    // Press the title bar, carry it past the window's right edge, let go.
    auto carry_out = [&] {
        std::string steps = xdotool + " mousemove --window " + main_window + " " +
                            std::to_string(int(places->grip.x)) + " " +
                            std::to_string(int(places->grip.y)) +
                            " sleep 0.2 mousedown 1 sleep 0.2";
        for (int step = 0; step < 16; ++step) steps += " mousemove_relative 40 0 sleep 0.05";
        steps += " sleep 0.3 mouseup 1 >/dev/null 2>&1";
        (void)std::system(steps.c_str());
        return find_window("Active call");
    };
    std::string surface = carry_out();
    ASSERT_FALSE(surface.empty()) << "no desktop window opened for the call";
    auto placed = geometry_of(xvfb.display(), surface);
    ASSERT_TRUE(placed);
    EXPECT_GE(placed->x + placed->width / 2, main->x + main->width)
        << "the surface is not outside the window";

    // It shows the overlay: its panel, not an empty window.
    const auto theme = pelk_ui::theme::Theme::dark();
    std::optional<std::array<int, 3>> panel;
    for (int i = 0; i < 40; ++i) {
        panel = screen_pixel(xvfb.display(), placed->x + 8 + 4, placed->y + 8 + 25);
        if (panel && near(*panel, theme.panel)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(panel);
    EXPECT_TRUE(near(*panel, theme.panel))
        << (*panel)[0] << "," << (*panel)[1] << "," << (*panel)[2];

    // The window manager's close key ends the surface; the call goes back into the window, where
    // its title bar carries it out once more.
    (void)std::system(
        (xdotool + " windowactivate --sync " + surface + " key alt+F4 >/dev/null 2>&1").c_str());
    EXPECT_TRUE(gone("Active call")) << "the desktop window did not close";
    EXPECT_NE(app_test::run(dump, std::chrono::seconds(20)).out.find("sim://local"),
              std::string::npos)
        << "closing the surface ended the call";
    std::string again = carry_out();
    EXPECT_FALSE(again.empty()) << "the call did not come back into the window";

    chat.signal(SIGTERM);
    auto ended = chat.wait(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->status, 0) << ended->err;
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
    fs::remove_all(dir);
}

}  // namespace
