#pragma once
// H.264 encoding of RGBA or I420 pictures (OpenH264, constrained baseline, Annex B output).
// A key frame comes about once a second and always carries its SPS and PPS, so a receiver
// that joins late (there is no back-channel to ask for one) shows pictures within a second.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "pelk_callstream/picture.hpp"

namespace pelk_callstream::encoder {

enum class Content { Camera, Screen };

struct EncoderSettings {
    std::uint32_t width = 0;   // even, 16 to 4096
    std::uint32_t height = 0;  // even, 16 to 4096
    std::uint32_t fps = 30;    // 1 to 120
    Content content = Content::Camera;
    std::uint32_t bitrate = 0;  // bits per second; 0 derives one from size and rate

    bool operator==(const EncoderSettings&) const = default;
};

// One encoded picture: every NAL unit of it with start codes, parameter sets first on a key frame.
struct EncodedPicture {
    std::vector<std::uint8_t> bytes;
    bool key_frame = false;

    bool operator==(const EncodedPicture&) const = default;
};

class H264Encoder {
  public:
    static base::Result<H264Encoder> create(std::uint32_t width, std::uint32_t height,
                                            std::uint32_t fps);
    static base::Result<H264Encoder> create(const EncoderSettings& settings);

    H264Encoder(H264Encoder&&) noexcept;
    H264Encoder& operator=(H264Encoder&&) noexcept;
    ~H264Encoder();

    // An error, nothing (the rate control skipped this picture) or the encoded picture.
    // `stride` is the RGBA row length in bytes; 0 means width * 4.
    base::Result<std::optional<EncodedPicture>> encode(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t stride = 0);
    base::Result<std::optional<EncodedPicture>> encode_i420(const I420Image& picture);

    // Makes the next picture a key frame.
    void force_key_frame();

    const EncoderSettings& settings() const;

  private:
    struct State;
    explicit H264Encoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace pelk_callstream::encoder
