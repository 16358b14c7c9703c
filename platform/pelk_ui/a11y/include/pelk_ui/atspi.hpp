#pragma once
// The window's accessibility tree for screen readers, over AT-SPI 2 on the accessibility bus.
//
// Nothing starts before the first painted frame, and nothing is exported until the desktop's
// accessibility status is on (now or later); when it turns off, the window leaves the
// accessibility bus, and comes back when it turns on again. The tree is built from the root widget
// when a reader asks and kept until a frame or an action changes it. Readers' calls are answered on
// the UI thread, which owns the widget: the bus thread queues them and wakes the loop.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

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

// What the runtime draws over the root widget (a prompt, the search): its nodes follow the
// widget's in the window's frame, an action on them is theirs, and their text fields are the
// runtime's own, so they take edits in a read-only window too.
struct Layer {
    std::function<std::vector<a11y::AccessNode>()> nodes;
    // False when the control id is none of the layer's.
    std::function<bool(std::string_view control_id, const a11y::SemanticAction& action)> perform;
    // While true the window behind waits, as it does for input: the widget's nodes are left
    // out and its controls take no reader's action.
    std::function<bool()> holds_window;
};

class Bridge {
  public:
    Bridge();
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Read with the root widget from now on.
    void set_layer(Layer layer);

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
