#pragma once
// The window's accessibility tree for screen readers, over AT-SPI 2 on the accessibility bus.
//
// Nothing starts before the first painted frame, and nothing is exported until the desktop's
// accessibility status is on (now or later); when it turns off, the window leaves the
// accessibility bus, and comes back when it turns on again. The tree is built from the root widget when a
// reader asks and kept until a frame or an action changes it. Readers' calls are answered on
// the UI thread, which owns the widget: the bus thread queues them and wakes the loop.

#include <memory>

#include "crdt/document.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::atspi {

// The window as the bridge needs it each turn.
struct WindowView {
    Point origin;  // top left on the screen
    Size size;     // window units
    bool writable = true;
};

class Bridge {
  public:
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // After every painted frame: the first starts watching the accessibility status; later
    // ones mark the tree stale, and while readers listen, rebuild it and announce the changes.
    void frame_painted(widget::Widget& root, const WindowView& view);

    // Each turn of the loop: answers the queued calls. True when one of them ran an action or
    // moved the focus, so the window paints again.
    bool serve(widget::Widget& root, crdt::Document& doc, const WindowView& view);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelk_ui::atspi
