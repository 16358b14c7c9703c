/*
 * Opening runs on a detached thread, and its result comes back through a block that the thread and
 * the object own together, so either may go away first. The thread stores the capture and sets
 * done under the mutex, then calls wake; try_take, meant for polling, hands the result out once.
 */
#include "app/calls/screen_opening.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "audio/launch_strings.hpp"

namespace app {

struct ScreenOpening::Shared {
    std::mutex mutex;
    bool done = false;
    bool taken = false;
    std::optional<audio::VideoCapture> capture;
};

ScreenOpening::ScreenOpening(pelk_ui::capture::CaptureGrant grant_in,
                             std::optional<std::string> target_in, std::uint32_t width_in,
                             std::uint32_t height_in, const std::optional<std::string>& launch,
                             std::function<void()> wake)
    : grant(std::move(grant_in)),
      target(std::move(target_in)),
      width(width_in),
      height(height_in),
      shared_(std::make_shared<Shared>()) {
    // The thread's own descriptor: the grant may be dropped (the user left) while it opens.
    int fd = -1;
    if (!launch && grant.pipewire_fd() >= 0) {
        fd = fcntl(grant.pipewire_fd(), F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            // No thread exists yet, so no lock is needed; wake is not called, and the next
            // try_take reports the failure.
            shared_->done = true;
            return;
        }
    }
    // Built with the duplicate's number, so the duplicate is made first and stays open until
    // open_video_capture returns.
    std::string pipeline = launch ? *launch : audio::screen_launch(grant.node(), fd, width, height);
    std::thread([shared = shared_, pipeline = std::move(pipeline), fd, w = width, h = height,
                 wake = std::move(wake)] {
        auto capture = audio::open_video_capture(pipeline, w, h);
        // pipewiresrc connects through its own duplicate of the descriptor.
        if (fd >= 0) ::close(fd);
        {
            std::lock_guard lock(shared->mutex);
            shared->capture = std::move(capture);
            shared->done = true;
        }
        if (wake) wake();
    }).detach();
}

std::optional<std::optional<audio::VideoCapture>> ScreenOpening::try_take() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done || shared_->taken) return std::nullopt;
    shared_->taken = true;
    // The outer optional is filled even when the capture is empty: that tells a failed opening
    // from a running one.
    return std::optional<std::optional<audio::VideoCapture>>(std::in_place,
                                                             std::move(shared_->capture));
}

}  // namespace app
