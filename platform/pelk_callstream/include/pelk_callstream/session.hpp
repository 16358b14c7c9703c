#pragma once
// The screen-share stream: a sender that turns captured RGBA pictures into stream bytes at a
// steady picture rate, and a receiver that turns those bytes back into pictures. The format
// is in stream.hpp; every output of the sender fits one media frame payload.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/picture.hpp"
#include "pelk_callstream/stream.hpp"

namespace pelk_callstream::session {

using Clock = std::chrono::steady_clock;

// Nothing to send for this picture (std::monostate), the bytes of one payload, or an error.
using Offer = std::variant<std::monostate, std::vector<std::uint8_t>, stream::FrameError>;

class VideoStreamSender {
  public:
    static base::Result<VideoStreamSender> create(std::uint32_t width, std::uint32_t height,
                                                  std::uint32_t fps);

    // `rgba` is a tightly packed width x height picture. Pictures offered faster than the
    // rate are skipped; a picture too big for one payload goes out over the next offers.
    Offer offer_frame(std::span<const std::uint8_t> rgba, Clock::time_point now);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

  private:
    VideoStreamSender(encoder::H264Encoder encoder, std::uint32_t width, std::uint32_t height,
                      std::uint32_t fps);
    bool take_slot(Clock::time_point now);

    encoder::H264Encoder encoder_;
    std::uint32_t width_;
    std::uint32_t height_;
    Clock::duration interval_;
    std::optional<Clock::time_point> next_due_;
    std::uint32_t next_picture_id_ = 0;
    std::deque<std::vector<std::uint8_t>> pending_;  // later chunks of a large picture
};

class VideoStreamReceiver {
  public:
    // The pictures completed by these bytes, oldest first; possibly none. Malformed or
    // out-of-order chunks are dropped with the picture they belong to.
    std::vector<RgbaImage> push(std::span<const std::uint8_t> bytes);

  private:
    struct Assembly {
        stream::ChunkHeader first;
        std::uint16_t next_index = 0;
        std::vector<std::uint8_t> bytes;
    };
    void take_chunk(const stream::Chunk& chunk, std::vector<RgbaImage>& out);
    void finish(std::vector<RgbaImage>& out);

    decoder::H264Decoder decoder_;
    std::uint32_t decoder_width_ = 0;
    std::uint32_t decoder_height_ = 0;
    std::optional<Assembly> assembly_;
};

}  // namespace pelk_callstream::session
