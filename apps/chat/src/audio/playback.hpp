#pragma once
// Opus playback: packets pushed into an app source are decoded and played by GStreamer. One
// instance per remote sender can run at the same time; they share nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/gst_ref.hpp"
#include "audio/playout.hpp"

namespace audio {

inline constexpr std::uint64_t kPacketMs = 20;

class OpusPlayback {
  public:
    OpusPlayback(ElementRef pipeline, ElementRef src, PlayoutConfig config = {});
    OpusPlayback(OpusPlayback&&) noexcept = default;
    OpusPlayback& operator=(OpusPlayback&&) noexcept;
    // Signals end of stream on the app source, then sets the pipeline to NULL.
    ~OpusPlayback();

    // Queues one packet for playback at the time `Playout` gives for its arrival: right after
    // the previous one while the stream flows, a short delay from now after a gap. An empty
    // packet is ignored; a packet that would queue too far ahead, or that the stream's delay
    // does not need, is dropped.
    void push_packet(std::span<const std::uint8_t> packet);

    // Where the last queued packet ends on the pipeline's running time, in milliseconds.
    std::uint64_t next_presentation_ms() const {
        return playout_.next_ns().value_or(0) / 1'000'000;
    }
    std::uint64_t packets_queued() const { return queued_; }
    std::uint64_t packets_dropped() const { return dropped_; }
    GstElement* pipeline() const { return pipeline_.get(); }
    // The first error the pipeline reported while playing; it plays nothing more.
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    void stop();
    ElementRef pipeline_;
    ElementRef src_;
    Playout playout_;
    std::uint64_t queued_ = 0;
    std::uint64_t dropped_ = 0;
    std::optional<std::string> failure_;
};

std::optional<OpusPlayback> open_opus_playback();
// The launch string must have an app source named "src".
std::optional<OpusPlayback> open_opus_playback(const std::string& launch,
                                               PlayoutConfig config = {});

}  // namespace audio
