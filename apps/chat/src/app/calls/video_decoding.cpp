/*
 * Encoded pictures become RGBA along two routes. The player's decoder runs inside its caller's
 * call, while a worker takes payloads from a bounded queue on its own thread, converts each result
 * for painting and keeps only the newest. One mutex guards the queue, the newest picture, the
 * count and the stop flag; decoding and converting run outside it, so offer and take_picture never
 * wait for them.
 */
#include "app/calls/video_decoding.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/session.hpp"

namespace app {

pelk_ui::widget::video_player::FrameDecoder camera_frame_decoder() {
    // Copies of the returned function share this one decoder, so the state that later H.264 frames
    // build on is kept between calls.
    auto decoder = std::make_shared<std::optional<pelk_callstream::decoder::H264Decoder>>();
    return [decoder](std::span<const std::uint8_t> encoded)
               -> std::optional<pelk_ui::widget::video_player::Picture> {
        if (!*decoder) decoder->emplace();
        auto image = (*decoder)->decode(encoded);
        if (!image || image->width == 0 || image->height == 0) return std::nullopt;
        // The player wants tight rows; the decoder's rows may be padded.
        pelk_ui::widget::video_player::Picture picture;
        picture.width = static_cast<int>(image->width);
        picture.height = static_cast<int>(image->height);
        const std::size_t row = std::size_t{image->width} * 4;
        picture.rgba.resize(row * image->height);
        // With a width of 638 a tight row is 2552 bytes; at a stride of 2560, row 1 is read from
        // byte 2560 and written at 2552.
        for (std::uint32_t y = 0; y < image->height; ++y) {
            std::memcpy(picture.rgba.data() + y * row,
                        image->pixels.data() + std::size_t{y} * image->stride, row);
        }
        return picture;
    };
}

// The thread may enter run() at once, so thread_ must stay the last member declared: the mutex,
// queue and flags are then already constructed.
VideoDecodeWorker::VideoDecodeWorker(Decode decode, std::function<void()> wake)
    : decode_(std::move(decode)), wake_(std::move(wake)), thread_([this] { run(); }) {}

VideoDecodeWorker::~VideoDecodeWorker() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // Waiting payloads are discarded, so the join below waits for at most the one already
        // taken from the queue.
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

bool VideoDecodeWorker::offer(std::vector<std::uint8_t> payload) {
    {
        std::lock_guard lock(mu_);
        // A payload being decoded has already left the queue, so eight more can wait behind it.
        if (queue_.size() >= kQueueLimit) return false;
        queue_.push_back(std::move(payload));
    }
    cv_.notify_one();
    return true;
}

std::optional<pelk_ui::surface::ImageHandle> VideoDecodeWorker::take_picture() {
    std::lock_guard lock(mu_);
    return std::exchange(latest_, std::nullopt);
}

std::uint64_t VideoDecodeWorker::payloads_decoded() const {
    std::lock_guard lock(mu_);
    return decoded_;
}

void VideoDecodeWorker::run() {
    for (;;) {
        std::vector<std::uint8_t> payload;
        {
            std::unique_lock lock(mu_);
            // The condition also catches a payload offered before this wait began, whose
            // notification nobody heard.
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            payload = std::move(queue_.front());
            queue_.pop_front();
        }
        auto picture = decode_(payload);
        // Converting to the painters' format here keeps that work off the UI thread too.
        pelk_ui::surface::ImageHandle image;
        if (picture) {
            image = pelk_ui::surface::PaintImage::from_rgba(
                static_cast<int>(picture->width), static_cast<int>(picture->height),
                picture->pixels, static_cast<int>(picture->stride));
        }
        {
            std::lock_guard lock(mu_);
            // Payloads that gave no picture count too.
            ++decoded_;
            if (image) latest_ = std::move(image);
        }
        if (image && wake_) wake_();
    }
}

std::unique_ptr<VideoDecodeWorker> make_camera_worker(std::function<void()> wake) {
    auto decoder = std::make_shared<pelk_callstream::decoder::H264Decoder>();
    // Set before the worker's thread exists; afterwards only that thread uses the decoder, which
    // therefore needs no lock.
    decoder->set_size_limit(kCameraMaxWidth, kCameraMaxHeight);
    return std::make_unique<VideoDecodeWorker>(
        [decoder](std::span<const std::uint8_t> bytes) { return decoder->decode(bytes); },
        std::move(wake));
}

std::unique_ptr<VideoDecodeWorker> make_screen_worker(std::function<void()> wake) {
    auto receiver = std::make_shared<pelk_callstream::session::VideoStreamReceiver>();
    return std::make_unique<VideoDecodeWorker>(
        [receiver](
            std::span<const std::uint8_t> bytes) -> std::optional<pelk_callstream::RgbaImage> {
            auto pictures = receiver->push(bytes);
            if (pictures.empty()) return std::nullopt;
            // One payload may complete several pictures; of three, only the third is returned,
            // since the worker keeps just the newest.
            return std::move(pictures.back());
        },
        std::move(wake));
}

}  // namespace app
