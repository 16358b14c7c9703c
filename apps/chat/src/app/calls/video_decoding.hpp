#pragma once
// Video decoding for calls, off the UI thread: the embedded player's camera decoder, and one
// worker per remote sender and kind that decodes received pictures and hands the newest back.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "pelk_callstream/picture.hpp"
#include "pelk_ui/paint_image.hpp"
#include "pelk_ui/widget/video_player.hpp"

namespace app {

// A decoder for VideoPlayer::set_decoder. The OpenH264 decoder behind it is made on the first
// frame, so a chat that never shows video never creates one.
pelk_ui::widget::video_player::FrameDecoder camera_frame_decoder();

// The largest received pictures; larger ones are dropped before any decoder sees them.
inline constexpr std::uint32_t kCameraMaxWidth = 1920;
inline constexpr std::uint32_t kCameraMaxHeight = 1080;
inline constexpr std::uint32_t kScreenMaxDimension = 4096;

// One thread that owns one decoder. The UI thread offers payloads without waiting and takes
// the newest decoded picture as a paintable image; the thread wakes the UI loop whenever it
// has a new one, so a frame of the window never waits on a decoder.
class VideoDecodeWorker {
  public:
    // Runs on the worker's thread; may keep state between calls (the decoder).
    using Decode =
        std::function<std::optional<pelk_callstream::RgbaImage>(std::span<const std::uint8_t>)>;
    static constexpr std::size_t kQueueLimit = 8;

    VideoDecodeWorker(Decode decode, std::function<void()> wake);
    ~VideoDecodeWorker();
    VideoDecodeWorker(const VideoDecodeWorker&) = delete;
    VideoDecodeWorker& operator=(const VideoDecodeWorker&) = delete;

    // False when the queue is full: the payload is dropped, so a slow decoder only loses
    // pictures and never builds up delay or memory.
    bool offer(std::vector<std::uint8_t> payload);
    // The newest picture decoded since the last call, if any.
    std::optional<pelk_ui::surface::ImageHandle> take_picture();
    // Payloads handed to the decoder so far (any thread).
    std::uint64_t payloads_decoded() const;

  private:
    void run();

    Decode decode_;
    std::function<void()> wake_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::optional<pelk_ui::surface::ImageHandle> latest_;
    std::uint64_t decoded_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Workers for a sender's camera (H.264 pictures) and screen share (the call-stream format),
// each decoder limited to the largest picture of its kind.
std::unique_ptr<VideoDecodeWorker> make_camera_worker(std::function<void()> wake);
std::unique_ptr<VideoDecodeWorker> make_screen_worker(std::function<void()> wake);

}  // namespace app
