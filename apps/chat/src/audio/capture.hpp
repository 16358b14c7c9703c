#pragma once
// Microphone, camera and screen capture. The pipelines run on GStreamer's threads and fill
// an app sink that keeps only the newest few buffers; the caller drains it without waiting.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/gst_ref.hpp"

namespace audio {

using Bytes = std::vector<std::uint8_t>;

// A running pipeline with its app sink "sink"; dropping it sets the pipeline to NULL.
class CapturePipeline {
  public:
    CapturePipeline(ElementRef pipeline, ElementRef sink);
    CapturePipeline(CapturePipeline&&) noexcept = default;
    CapturePipeline& operator=(CapturePipeline&&) noexcept;
    ~CapturePipeline();

    // Every buffer waiting in the sink, oldest first, copied out.
    std::vector<Bytes> drain();
    // The newest waiting buffer of exactly `size` bytes, copied out; the others are dropped.
    std::optional<Bytes> latest(std::size_t size);
    // Calls `wake` on GStreamer's thread whenever a buffer comes into the sink, so the loop
    // that drains it can run at once instead of at its next tick. `wake` must be thread safe.
    void wake_on_buffer(std::function<void()> wake);
    GstElement* pipeline() const { return pipeline_.get(); }
    // The first error the pipeline reported while running (seen by drain or latest); a
    // failed pipeline delivers nothing more and is to be opened again.
    const std::optional<std::string>& failure() const { return failure_; }

  private:
    void stop();
    void read_bus();
    ElementRef pipeline_;
    ElementRef sink_;
    std::optional<std::string> failure_;
};

// Parses the launch string, finds the app sink "sink" and sets PLAYING; none on any failure.
std::optional<CapturePipeline> open_capture_pipeline(const std::string& launch);

class MicCapture {
  public:
    explicit MicCapture(CapturePipeline pipeline) : pipeline_(std::move(pipeline)) {}

    // Every Opus packet waiting, oldest first; possibly none.
    std::vector<Bytes> drain_packets() { return pipeline_.drain(); }
    void wake_on_packet(std::function<void()> wake) { pipeline_.wake_on_buffer(std::move(wake)); }
    GstElement* pipeline() const { return pipeline_.pipeline(); }
    const std::optional<std::string>& failure() const { return pipeline_.failure(); }

  private:
    CapturePipeline pipeline_;
};

std::optional<MicCapture> open_microphone_capture();
std::optional<MicCapture> open_microphone_capture(const std::string& launch);

class VideoCapture {
  public:
    VideoCapture(CapturePipeline pipeline, std::uint32_t width, std::uint32_t height)
        : pipeline_(std::move(pipeline)), width_(width), height_(height) {}

    // The newest RGBA picture (width * height * 4 bytes) waiting; older ones are discarded,
    // and so is a buffer of any other size. None when nothing is waiting.
    std::optional<Bytes> latest_frame();
    // As the microphone's: `wake` runs on GStreamer's thread for every picture that comes in.
    void wake_on_frame(std::function<void()> wake) { pipeline_.wake_on_buffer(std::move(wake)); }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    GstElement* pipeline() const { return pipeline_.pipeline(); }
    const std::optional<std::string>& failure() const { return pipeline_.failure(); }

  private:
    CapturePipeline pipeline_;
    std::uint32_t width_;
    std::uint32_t height_;
};

std::optional<VideoCapture> open_camera_capture(std::uint32_t width, std::uint32_t height);
// Blocks until PipeWire answers (up to its own 30 s timeout for a node it cannot reach): open
// it off the UI thread.
std::optional<VideoCapture> open_screen_capture(std::uint32_t node, int pipewire_fd,
                                                std::uint32_t width, std::uint32_t height);
// The launch string must produce width x height RGBA into an app sink named "sink".
std::optional<VideoCapture> open_video_capture(const std::string& launch, std::uint32_t width,
                                               std::uint32_t height);

}  // namespace audio
