/*
 * Picks the call transport by binding the endpoint on a detached thread and waiting a limited time
 * for it. Both sides meet in a shared state under its mutex: the binding thread sets done, a
 * waiter that gives up sets abandoned, and whichever locks first decides whether the result is
 * used. The fallbacks give the loopback with a reason in error, and only the time-out fills status
 * too.
 */
#include "media/make_media_transport.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "media/sim_media_transport.hpp"

namespace media {
namespace {

// Shared between the start-up thread and the binding thread, which may outlive the wait.
struct BindState {
    std::mutex mu;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    std::optional<base::Result<BoundMediaEndpoint>> result;
};

MadeTransport loopback(std::optional<std::string> status, std::string error) {
    return {SimMediaTransport::new_boxed(), std::move(status), std::move(error)};
}

}  // namespace

MadeTransport make_media_transport(const MakeTransportOptions& options) {
    if (!options.getenv("DBUS_SESSION_BUS_ADDRESS") && !options.getenv("WAYLAND_DISPLAY"))
        return loopback(std::nullopt, "no desktop session bus or Wayland display");

    auto incoming = std::make_shared<IncomingQueue>();
    // Set before the thread starts, so that the first frame already finds its callback.
    if (options.wake) incoming->wake_on_frame(options.wake);
    auto state = std::make_shared<BindState>();
    try {
        std::thread([state, incoming, binder = options.binder, endpoint = options.endpoint] {
            auto result = binder(incoming, endpoint);
            std::lock_guard lock(state->mu);
            state->done = true;
            // Nobody waits any more: the endpoint is dropped here, off the UI thread.
            if (!state->abandoned) state->result = std::move(result);
            state->done_cv.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return loopback(std::nullopt, std::string("no thread for binding: ") + e.what());
    }

    std::unique_lock lock(state->mu);
    // The predicate covers a result that came before the wait began, and ignores spurious wakes.
    if (!state->done_cv.wait_for(lock, options.bind_timeout, [&] { return state->done; })) {
        state->abandoned = true;
        return loopback(BIND_TIMEOUT_STATUS, "binding the endpoint timed out");
    }
    // Always filled here: done is set, and abandoned is set only on the path that has returned.
    auto result = std::move(*state->result);
    lock.unlock();
    if (!result.ok())
        return loopback(std::nullopt, "binding the endpoint failed: " + result.message());
    return {std::make_unique<PeerMediaTransport>(std::move(result).value(), incoming, options.peer),
            std::nullopt, ""};
}

}  // namespace media
