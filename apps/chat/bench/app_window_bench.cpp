// pelk-chat as a user meets it, under a private Xvfb: time from exec to a mapped window, CPU
// spent by a window nobody touches, and PSS with the demo workspace open.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat_process.hpp"
#include "pelk_ui/xvfb.hpp"

// Last: Xlib defines macros (Status, None) that would rewrite our headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace app_bench;

// The first viewable top-level window of `pid` (SDL sets _NET_WM_PID), or 0.
Window viewable_window(Display* x, pid_t pid) {
    Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
    if (pid_atom == None) return 0;
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            XWindowAttributes attributes;
            if (format == 32 && items == 1 &&
                pid_t(*reinterpret_cast<unsigned long*>(data)) == pid &&
                XGetWindowAttributes(x, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(data);
        }
    }
    if (children) XFree(children);
    return found;
}

bool has_viewable_window(Display* x, pid_t pid) {
    return viewable_window(x, pid) != 0;
}

std::optional<double> first_window_ms(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    std::vector<double> samples;
    for (int run = 0; run < 7; ++run) {
        fs::path dir = make_temp_dir("app_window_bench_");
        auto start = Clock::now();
        Chat chat(display, dir);
        bool shown = false;
        while (!shown && Clock::now() - start < std::chrono::seconds(10)) {
            shown = has_viewable_window(x, chat.pid());
            if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        if (shown)
            samples.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // Let it finish starting before it is stopped: a store half opened is not the case here.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)chat;
        fs::remove_all(dir);
    }
    XCloseDisplay(x);
    if (samples.empty()) return std::nullopt;
    return median(samples);
}

// Whether the window shows content: the window goes up cleared to one colour before the
// document is read, and the first frame paints the sidebar, the header and the messages.
bool shows_content(Display* x, Window w) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, w, &attributes) || attributes.width < 8 || attributes.height < 8)
        return false;
    std::vector<unsigned long> colours;
    for (int row : {attributes.height / 8, attributes.height / 2,
                    attributes.height - attributes.height / 8}) {
        XImage* image = XGetImage(x, w, 0, row, attributes.width, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        for (int col = 0; col < attributes.width; col += 4) {
            unsigned long pixel = XGetPixel(image, col, 0);
            if (std::find(colours.begin(), colours.end(), pixel) == colours.end())
                colours.push_back(pixel);
        }
        XDestroyImage(image);
    }
    return colours.size() > 2;
}

// Time from exec to the first frame with content, median of 5, over the data in `seeded`.
// Warm: each start follows a clean exit, as most do, and finds the start preview that exit
// left (a first start leaves one before the five). Cold: each start finds none, as after a
// crash or on a first start.
std::optional<double> first_frame_ms(const std::string& display, const fs::path& seeded,
                                     bool cold) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    std::vector<double> samples;
    for (int run = cold ? 0 : -1; run < 5; ++run) {
        if (cold) fs::remove(seeded / "data" / "start.preview");
        auto start = Clock::now();
        Chat chat(display, seeded);
        bool shown = false;
        while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
            Window w = viewable_window(x, chat.pid());
            shown = w && shows_content(x, w);
            if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (shown && run >= 0)
            samples.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    XCloseDisplay(x);
    if (samples.empty()) return std::nullopt;
    return median(samples);
}

// utime + stime of a process, in clock ticks.
std::optional<long> cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
}

// Voluntary context switches of the main thread: each is the loop going to sleep once.
std::optional<long> main_thread_switches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
    }
    return std::nullopt;
}

}  // namespace

int main() {
    pelk_ui::testing::Xvfb xvfb("1280x800x24");
    const std::string& display = xvfb.display();
    if (display.empty()) {
        std::fprintf(stderr, "app_window_bench: no Xvfb, app figures not measured\n");
        return 0;
    }

    if (auto ms = first_window_ms(display)) {
        std::printf("bench: app.first_window_ms %.1f ms\n", *ms);
    } else {
        std::fprintf(stderr, "app_window_bench: the window did not show\n");
    }

    {
        fs::path dir = make_temp_dir("app_window_bench_");
        {
            Chat chat(display, dir);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            auto before = cpu_ticks(chat.pid());
            auto switches_before = main_thread_switches(chat.pid());
            std::this_thread::sleep_for(std::chrono::seconds(10));
            auto after = cpu_ticks(chat.pid());
            auto switches_after = main_thread_switches(chat.pid());
            if (before && after && switches_before && switches_after && chat.running()) {
                double pct = double(*after - *before) / double(sysconf(_SC_CLK_TCK)) / 10.0 * 100.0;
                std::printf("bench: app.idle_cpu_pct %.2f %%\n", pct);
                std::printf("bench: app.idle_wakeups_per_s %.2f /s\n",
                            double(*switches_after - *switches_before) / 10.0);
            } else {
                std::fprintf(stderr, "app_window_bench: the idle window did not run\n");
            }
        }
        fs::remove_all(dir);
    }

    {
        fs::path dir = make_temp_dir("app_window_bench_");
        if (seed_demo_workspace(dir)) {
            Chat chat(display, dir);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            auto pss = pss_mb(chat.pid());
            if (pss && chat.running()) {
                std::printf("bench: app.pss_demo_mb %.1f MB\n", *pss);
            } else {
                std::fprintf(stderr, "app_window_bench: the demo window did not run\n");
            }
        } else {
            std::fprintf(stderr, "app_window_bench: the demo workspace could not be written\n");
        }
        fs::remove_all(dir);
    }

    {
        // Four 8,000 by 8,000 pictures of a few kilobytes each, shared and shown.
        fs::path dir = make_temp_dir("app_window_bench_");
        if (seed_demo_workspace(dir, "bombs")) {
            Chat chat(display, dir);
            std::this_thread::sleep_for(std::chrono::seconds(6));
            auto pss = pss_mb(chat.pid());
            if (pss && chat.running()) {
                std::printf("bench: app.pss_after_4_bombs_mb %.1f MB\n", *pss);
            } else {
                std::fprintf(stderr, "app_window_bench: the window with the bombs did not run\n");
            }
        } else {
            std::fprintf(stderr, "app_window_bench: the bombs could not be written\n");
        }
        fs::remove_all(dir);
    }
    {
        // A long history: 100,000 messages in the channel the window opens on.
        fs::path dir = make_temp_dir("app_window_bench_");
        if (seed_demo_workspace(dir, "history", "100000")) {
            for (bool cold : {true, false}) {
                if (auto ms = first_frame_ms(display, dir, cold))
                    std::printf("bench: app.first_frame_100k%s_ms %.1f ms\n", cold ? "_cold" : "",
                                *ms);
                else
                    std::fprintf(stderr,
                                 "app_window_bench: the 100,000-message window showed nothing\n");
            }
            Chat chat(display, dir);
            std::this_thread::sleep_for(std::chrono::seconds(4));
            auto pss = pss_mb(chat.pid());
            if (pss && chat.running())
                std::printf("bench: app.pss_100k_mb %.1f MB\n", *pss);
            else
                std::fprintf(stderr, "app_window_bench: the 100,000-message window did not run\n");
        } else {
            std::fprintf(stderr, "app_window_bench: the 100,000 messages could not be written\n");
        }
        fs::remove_all(dir);
    }
    return 0;
}
