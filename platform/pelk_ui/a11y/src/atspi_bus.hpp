#pragma once
// The bridge's D-Bus side, on a thread of its own with its own GLib main context: it watches
// the desktop's accessibility status on the session bus, and while that is on, joins the
// accessibility bus, exports the object tree and embeds the application in the desktop; when it
// turns off, the bridge leaves that bus, and joins it again when it turns on.
// Calls it receives are queued for the UI thread, which answers them.

#include <gio/gio.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelk_ui::atspi {

// What the bus thread and the UI thread share; the mutex guards every field but the atomics.
struct Shared {
    // Beyond this many unanswered calls a client is told to wait rather than the queue growing.
    static constexpr std::size_t kQueueLimit = 512;

    std::mutex mutex;
    std::deque<GDBusMethodInvocation*> calls;  // each holds a reference
    GDBusConnection* bus = nullptr;            // the accessibility bus once registered
    std::string bus_name;
    std::string desktop_name;
    std::string desktop_path;
    std::atomic<bool> registered{false};
    // Counts registrations: a tree or an application id from an earlier one is stale.
    std::atomic<int> registration{0};
    // Event listeners the registry reports: announcing changes costs a tree build per frame,
    // so it is done only while someone listens.
    std::atomic<int> listeners{0};

    std::deque<GDBusMethodInvocation*> take_calls();
    // A reference to the accessibility bus, or null before registration.
    GDBusConnection* ref_bus();
};

class BusThread {
  public:
    explicit BusThread(std::shared_ptr<Shared> shared);
    ~BusThread();
    BusThread(const BusThread&) = delete;
    BusThread& operator=(const BusThread&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

}  // namespace pelk_ui::atspi
