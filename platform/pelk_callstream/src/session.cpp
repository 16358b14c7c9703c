#include "pelk_callstream/session.hpp"

#include <cstdio>

namespace pelk_callstream::session {

using stream::FrameError;
using stream::FrameErrorKind;

VideoStreamSender::VideoStreamSender(encoder::H264Encoder encoder, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t fps)
    : encoder_(std::move(encoder)),
      width_(width),
      height_(height),
      interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / fps) {}

base::Result<VideoStreamSender> VideoStreamSender::create(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t fps) {
    if (width > stream::kMaxDimension || height > stream::kMaxDimension) {
        return base::error("screen stream pictures are at most 4096 by 4096");
    }
    TRY_ASSIGN(auto encoder, encoder::H264Encoder::create(encoder::EncoderSettings{
                                 width, height, fps, encoder::Content::Screen, 0}));
    return VideoStreamSender(std::move(encoder), width, height, fps);
}

bool VideoStreamSender::take_slot(Clock::time_point now) {
    // A quarter interval of slack, so pictures that arrive at the rate with a little jitter are
    // not every other one skipped.
    if (next_due_ && now + interval_ / 4 < *next_due_) return false;
    if (next_due_ && now < *next_due_ + interval_) {
        *next_due_ += interval_;
    } else {
        next_due_ = now + interval_;  // first picture, or after a pause: start a new cadence
    }
    return true;
}

Offer VideoStreamSender::offer_frame(std::span<const std::uint8_t> rgba, Clock::time_point now) {
    const std::size_t expected = std::size_t{width_} * height_ * 4;
    if (rgba.size() != expected) {
        char text[128];
        std::snprintf(text, sizeof text, "picture has %zu bytes, expected %zu for %ux%u RGBA",
                      rgba.size(), expected, width_, height_);
        return FrameError{FrameErrorKind::WrongSize, text};
    }
    if (!take_slot(now)) return std::monostate{};
    if (!pending_.empty()) {
        // Still sending the previous picture: this one is dropped.
        std::vector<std::uint8_t> next = std::move(pending_.front());
        pending_.pop_front();
        return next;
    }

    auto encoded = encoder_.encode(rgba);
    if (!encoded.ok()) return FrameError{FrameErrorKind::Encoder, encoded.message()};
    if (!encoded.value()) return std::monostate{};
    const encoder::EncodedPicture& picture = *encoded.value();
    if (picture.bytes.size() > stream::kMaxPictureBytes) {
        char text[128];
        std::snprintf(text, sizeof text, "encoded picture (%zu bytes) exceeds the %zu byte limit",
                      picture.bytes.size(), stream::kMaxPictureBytes);
        return FrameError{FrameErrorKind::TooLarge, text};
    }

    const std::size_t size = picture.bytes.size();
    const std::size_t count = (size + stream::kMaxChunkData - 1) / stream::kMaxChunkData;
    stream::ChunkHeader header;
    header.picture_id = next_picture_id_++;
    header.width = static_cast<std::uint16_t>(width_);
    header.height = static_cast<std::uint16_t>(height_);
    header.key_frame = picture.key_frame;
    header.count = static_cast<std::uint16_t>(count);
    header.picture_size = static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> first;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = i * stream::kMaxChunkData;
        const std::size_t length = std::min(stream::kMaxChunkData, size - start);
        header.index = static_cast<std::uint16_t>(i);
        std::vector<std::uint8_t> chunk;
        chunk.reserve(stream::kChunkHeaderSize + length);
        stream::append_chunk(chunk, header,
                             std::span<const std::uint8_t>(picture.bytes).subspan(start, length));
        if (i == 0) {
            first = std::move(chunk);
        } else {
            pending_.push_back(std::move(chunk));
        }
    }
    return first;
}

std::vector<RgbaImage> VideoStreamReceiver::push(std::span<const std::uint8_t> bytes) {
    std::vector<RgbaImage> out;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        auto chunk = stream::read_chunk(bytes, offset);
        if (!chunk) {
            // Nothing after a malformed chunk can be trusted to start at a chunk boundary.
            assembly_.reset();
            break;
        }
        take_chunk(*chunk, out);
    }
    return out;
}

void VideoStreamReceiver::take_chunk(const stream::Chunk& chunk, std::vector<RgbaImage>& out) {
    const stream::ChunkHeader& h = chunk.header;
    if (h.index == 0) {
        assembly_ = Assembly{h, 0, {}};
    } else if (!assembly_ || assembly_->first.picture_id != h.picture_id ||
               assembly_->next_index != h.index || assembly_->first.count != h.count ||
               assembly_->first.picture_size != h.picture_size ||
               assembly_->first.width != h.width || assembly_->first.height != h.height) {
        assembly_.reset();  // a chunk went missing: this picture is lost
        return;
    }
    Assembly& a = *assembly_;
    if (a.bytes.size() + chunk.data.size() > h.picture_size) {
        assembly_.reset();
        return;
    }
    a.bytes.insert(a.bytes.end(), chunk.data.begin(), chunk.data.end());
    a.next_index = static_cast<std::uint16_t>(h.index + 1);
    if (a.next_index == h.count) finish(out);
}

void VideoStreamReceiver::finish(std::vector<RgbaImage>& out) {
    Assembly a = std::move(*assembly_);
    assembly_.reset();
    if (a.bytes.size() != a.first.picture_size) return;
    if (a.first.width != decoder_width_ || a.first.height != decoder_height_) {
        // A new picture size starts a new stream: the old decoder state is of no use.
        decoder_.reset();
        decoder_width_ = a.first.width;
        decoder_height_ = a.first.height;
        // The H.264 stream may not announce more than its header did.
        decoder_.set_size_limit(decoder_width_, decoder_height_);
    }
    auto picture = decoder_.decode(a.bytes);
    // The H.264 stream has its own idea of the size; a picture that disagrees with the header
    // the sizes were checked against is not shown.
    if (picture && picture->width == decoder_width_ && picture->height == decoder_height_) {
        out.push_back(std::move(*picture));
    }
}

}  // namespace pelk_callstream::session
