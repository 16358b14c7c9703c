#pragma once
// A private X server for tests and benchmarks that open real windows.

#include <sys/types.h>

#include <string>

namespace pelk_ui::testing {

// Starts Xvfb on a display of its own choosing and stops it when it goes. display() is empty
// when Xvfb is not installed or did not start.
class Xvfb {
  public:
    explicit Xvfb(const std::string& screen = "1024x768x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// openbox on a display, started and waited for until it manages the screen (a window mapped
// while a window manager is still taking over may never get its MapNotify, and SDL waits for
// it); stopped when it goes. running() is false when openbox is missing or never took over.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
};

// The path of an installed program, or empty.
std::string find_program(const char* name);

}  // namespace pelk_ui::testing
