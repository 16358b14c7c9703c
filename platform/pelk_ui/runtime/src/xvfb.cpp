/*
 * Starts an X server and a window manager as child processes, waits for each to become usable and
 * ends them in the destructors. The server's display name is what the window manager connects to,
 * so the server has to come first and outlive it.
 */
#include "pelk_ui/xvfb.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// Last: Xlib's macros stay out of the headers above.
#include <X11/Xlib.h>

namespace pelk_ui::testing {

// Looks in three fixed directories, not in PATH; the first executable match wins and an empty
// string means none.
std::string find_program(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// The server picks a free display itself and writes its number and a newline to the pipe once it
// is ready, so reading 99 gives ":99". If it ends without writing, display_ is not set.
Xvfb::Xvfb(const std::string& screen) {
    std::string program = find_program("Xvfb");
    if (program.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // -noreset: the server would otherwise reset whenever its last client leaves, and a
        // connection made during the reset fails.
        execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers and buffered output inherited
        // from the parent.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file if the
    // child died.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    // kill with zero or a negative pid would signal a whole group of processes. Waiting afterwards
    // leaves no zombie.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

namespace {

// A window manager has taken over once a window mapped now is really mapped (through its
// MapRequest) and the manager announces itself on the root window.
bool manages(Display* x) {
    Window root = DefaultRootWindow(x);
    Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    bool announced = XGetWindowProperty(x, root, check, 0, 1, False, AnyPropertyType, &type,
                                        &format, &items, &left, &data) == Success &&
                     items > 0;
    if (data) XFree(data);
    if (!announced) return false;
    Window probe = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    // Selected before mapping, or the MapNotify could be missed.
    XSelectInput(x, probe, StructureNotifyMask);
    XMapWindow(x, probe);
    XFlush(x);
    bool mapped = false;
    // Polls for about one second at most, a hundred rounds of 10 ms.
    for (int i = 0; i < 100 && !mapped; ++i) {
        XEvent event;
        while (XCheckTypedWindowEvent(x, probe, MapNotify, &event)) mapped = true;
        if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(x, probe);
    XFlush(x);
    return mapped;
}

}  // namespace

WindowManager::WindowManager(const std::string& display) {
    std::string program = find_program("openbox");
    if (program.empty() || display.empty()) return;
    pid_ = fork();
    if (pid_ == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return;
    // Without an announcement this gives up after about five seconds; a probe that never maps adds
    // about a second to its round.
    for (int i = 0; i < 100 && !running_; ++i) {
        running_ = manages(x);
        if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(x);
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace pelk_ui::testing
