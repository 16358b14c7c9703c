#pragma once
// Opus playback: packets pushed into an app source are decoded and played by GStreamer. One
// instance per remote sender can run at the same time; they share nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/gst_ref.hpp"

namespace audio {

inline constexpr std::uint64_t kPacketMs = 20;

class OpusPlayback {
public:
    OpusPlayback(ElementRef pipeline, ElementRef src);
    OpusPlayback(OpusPlayback&&) noexcept = default;
    OpusPlayback& operator=(OpusPlayback&&) noexcept;
    // Signals end of stream on the app source, then sets the pipeline to NULL.
    ~OpusPlayback();

    // Queues one packet, stamped 20 ms after the previous one whenever it arrives; an empty
    // packet is ignored.
    void push_packet(std::span<const std::uint8_t> packet);

    std::uint64_t next_presentation_ms() const { return next_pts_ms_; }
    GstElement* pipeline() const { return pipeline_.get(); }

private:
    void stop();
    ElementRef pipeline_;
    ElementRef src_;
    std::uint64_t next_pts_ms_ = 0;
};

std::optional<OpusPlayback> open_opus_playback();
// The launch string must have an app source named "src".
std::optional<OpusPlayback> open_opus_playback(const std::string& launch);

}  // namespace audio
