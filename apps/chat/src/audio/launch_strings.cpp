#include "audio/launch_strings.hpp"

namespace audio {
namespace {

std::string video_tail(std::uint32_t width, std::uint32_t height) {
    return " ! videoconvert ! videoscale ! video/x-raw,format=RGBA,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) +
           " ! appsink name=sink sync=false max-buffers=2 drop=true";
}

}  // namespace

std::string microphone_launch() {
    return "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
           "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";
}

std::string playback_launch() {
    return "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample ! "
           "autoaudiosink";
}

std::string camera_launch(std::uint32_t width, std::uint32_t height) {
    return "autovideosrc" + video_tail(width, height);
}

// The node and the descriptor are integers we format ourselves, so nothing from outside
// reaches the launch string's syntax. The portal's node is only reachable through the PipeWire
// remote it opened, hence the descriptor.
std::string screen_launch(std::uint32_t node, int pipewire_fd, std::uint32_t width,
                          std::uint32_t height) {
    return "pipewiresrc fd=" + std::to_string(pipewire_fd) + " path=" + std::to_string(node) +
           video_tail(width, height);
}

std::string tone_launch(std::uint32_t frequency_hz) {
    return "audiotestsrc num-buffers=8 freq=" + std::to_string(frequency_hz) +
           " volume=0.3 ! audioconvert ! autoaudiosink";
}

}  // namespace audio
