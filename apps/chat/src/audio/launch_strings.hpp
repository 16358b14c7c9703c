#pragma once
// The launch strings of the chat's pipelines, exactly as they run on a desktop.

#include <cstdint>
#include <optional>
#include <string>

namespace audio {

std::string microphone_launch();
std::string playback_launch();
std::string camera_launch(std::uint32_t width, std::uint32_t height);
// `pipewire_fd` is the PipeWire remote the node belongs to (-1: the default daemon).
std::string screen_launch(std::uint32_t node, int pipewire_fd, std::uint32_t width,
                          std::uint32_t height);
std::string tone_launch(std::uint32_t frequency_hz);

// The pipelines a call opens for its own devices. Tests swap in test sources and app sinks.
struct DeviceLaunches {
    std::string microphone;
    std::string playback;
    std::string camera;  // must give 640 x 480 RGBA
    // Replaces the screen capture's launch (its node and descriptor are then unused); must
    // give 1280 x 960 RGBA.
    std::optional<std::string> screen;

    static DeviceLaunches desktop() {
        return {microphone_launch(), playback_launch(), camera_launch(640, 480), std::nullopt};
    }
    bool operator==(const DeviceLaunches&) const = default;
};

inline constexpr std::uint32_t kJoinToneHz = 523;
inline constexpr std::uint32_t kLeaveToneHz = 784;

}  // namespace audio
