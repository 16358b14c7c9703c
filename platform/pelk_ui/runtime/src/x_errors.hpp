#pragma once
// Xlib's default error handler ends the process on any X error. SDL's wakeup message goes out
// on a second connection and can reach a window the first one has just destroyed; that error
// surfaces later (at the latest when SDL closes the connection) and must not end the chat.

namespace pelk_ui::launch {

// While alive, errors naming a window or drawable that no longer exists are logged and
// ignored; every other error goes to the handler that was installed before.
class XErrorTolerance {
  public:
    XErrorTolerance();
    ~XErrorTolerance();
    XErrorTolerance(const XErrorTolerance&) = delete;
    XErrorTolerance& operator=(const XErrorTolerance&) = delete;
};

}  // namespace pelk_ui::launch
