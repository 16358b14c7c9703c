#include "x_errors.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "pelk_ui/log.hpp"

namespace pelk_ui::launch {
namespace {

// Xlib keeps one handler per process; the one to pass other errors on to lives here.
std::atomic<XErrorHandler> chained{nullptr};

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

// Runs inside Xlib with the display locked: no Xlib calls here.
extern "C" int on_x_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        log::warning("ignored an X error on a window that no longer exists",
                     {{"error", std::to_string(int(error->error_code))},
                      {"request", std::to_string(int(error->request_code))},
                      {"resource", hex(error->resourceid)}});
        return 0;
    }
    XErrorHandler next = chained.load();
    return next ? next(display, error) : 0;
}

}  // namespace

XErrorTolerance::XErrorTolerance() {
    chained.store(XSetErrorHandler(on_x_error));
}

XErrorTolerance::~XErrorTolerance() {
    XSetErrorHandler(chained.exchange(nullptr));
}

}  // namespace pelk_ui::launch
