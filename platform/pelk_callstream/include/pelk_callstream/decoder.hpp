#pragma once
// H.264 decoding into RGBA (OpenH264). Fed one encoded picture at a time, as H264Encoder
// produces them; gives a picture as soon as one is complete. Started in the middle of a
// stream it gives nothing until the next key frame. Pictures larger than 4096 by 4096 are
// refused, whatever the stream claims.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "pelk_callstream/picture.hpp"

namespace pelk_callstream::decoder {

inline constexpr std::uint32_t kMaxDimension = 4096;

class H264Decoder {
  public:
    // Never fails: when OpenH264 cannot make a decoder, `decode` gives nothing.
    H264Decoder();
    H264Decoder(H264Decoder&&) noexcept;
    H264Decoder& operator=(H264Decoder&&) noexcept;
    ~H264Decoder();

    // Nothing until a whole picture is decoded; then the picture as opaque RGBA.
    std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes);

    // Forgets all stream state; the next key frame starts over.
    void reset();

    // Bytes whose sequence parameters announce a picture larger than this (or cannot be
    // read) are dropped before they reach OpenH264, so no stream makes it allocate more.
    void set_size_limit(std::uint32_t max_width, std::uint32_t max_height);
    // How many byte buffers were handed to OpenH264.
    std::uint64_t buffers_decoded() const { return buffers_decoded_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint32_t max_width_ = kMaxDimension;
    std::uint32_t max_height_ = kMaxDimension;
    std::uint64_t buffers_decoded_ = 0;
};

}  // namespace pelk_callstream::decoder
