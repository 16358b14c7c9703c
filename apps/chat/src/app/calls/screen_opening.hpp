#pragma once
// A screen capture opened on a thread of its own. PipeWire answers the capture's start only
// once it reached the node, and for a node it cannot reach only after its own 30 s timeout:
// too long to hold the UI thread. The opening keeps the portal's grant and, for a handed-over
// call, its continuity target, so that the app object finishes the share when it is done.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture.hpp"
#include "pelk_ui/capture.hpp"

namespace app {

class ScreenOpening {
  public:
    // Opens the grant's node through its PipeWire remote (a duplicate of the descriptor, held
    // until the pipeline has connected), or `launch` instead when given. `wake` is called from
    // the opening's thread once it is done.
    ScreenOpening(pelk_ui::capture::CaptureGrant grant, std::optional<std::string> target,
                  std::uint32_t width, std::uint32_t height,
                  const std::optional<std::string>& launch, std::function<void()> wake);
    // A thread still waiting on PipeWire finishes on its own and drops what it opened.
    ~ScreenOpening() = default;
    ScreenOpening(const ScreenOpening&) = delete;
    ScreenOpening& operator=(const ScreenOpening&) = delete;

    // Nothing while opening; then, once, the capture or none when it could not be opened.
    std::optional<std::optional<audio::VideoCapture>> try_take();

    pelk_ui::capture::CaptureGrant grant;
    std::optional<std::string> target;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace app
