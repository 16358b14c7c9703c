/*
 * Wraps an OpenH264 decoder so that encoded bytes go in and at most one RGBA picture comes out per
 * call. decode checks the size the bytes announce, feeds the codec, checks the buffer it gives
 * back and converts that. State owns the codec, so reset replaces only State and keeps the size
 * limits and the buffer count.
 */
#include "pelk_callstream/decoder.hpp"

#include <wels/codec_api.h>

#include <algorithm>

#include "pelk_callstream/sps.hpp"

namespace pelk_callstream::decoder {

struct H264Decoder::State {
    ISVCDecoder* codec = nullptr;

    // Any failed step leaves codec null, which is what decode and the destructor test for.
    State() {
        if (WelsCreateDecoder(&codec) != 0 || codec == nullptr) {
            codec = nullptr;
            return;
        }
        int quiet = WELS_LOG_QUIET;
        codec->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
        SDecodingParam param{};
        param.sVideoProperty.size = sizeof(param.sVideoProperty);
        param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
        // No concealment: after a loss we keep showing the last good picture until the next
        // key frame instead of painting smeared guesses.
        param.eEcActiveIdc = ERROR_CON_DISABLE;
        if (codec->Initialize(&param) != cmResultSuccess) {
            // The codec never got initialized, so it is destroyed without Uninitialize, and the
            // null keeps the destructor from destroying it again.
            WelsDestroyDecoder(codec);
            codec = nullptr;
        }
    }
    ~State() {
        if (codec != nullptr) {
            codec->Uninitialize();
            WelsDestroyDecoder(codec);
        }
    }
    // A copy would make two owners destroy the same codec.
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

H264Decoder::H264Decoder() : state_(std::make_unique<State>()) {}
H264Decoder::H264Decoder(H264Decoder&&) noexcept = default;
H264Decoder& H264Decoder::operator=(H264Decoder&&) noexcept = default;
// Defaulted here because unique_ptr needs the complete State to delete it.
H264Decoder::~H264Decoder() = default;

void H264Decoder::reset() {
    state_ = std::make_unique<State>();
}

void H264Decoder::set_size_limit(std::uint32_t max_width, std::uint32_t max_height) {
    // A caller can lower the limit but not raise it past kMaxDimension: 8000 becomes 4096.
    max_width_ = std::min(max_width, kMaxDimension);
    max_height_ = std::min(max_height, kMaxDimension);
}

std::optional<RgbaImage> H264Decoder::decode(std::span<const std::uint8_t> bytes) {
    // A moved-from decoder has no state, so it gets a fresh one.
    if (!state_) state_ = std::make_unique<State>();
    // The codec takes the length as an int, and 0x7fffffff is the largest value the cast below
    // keeps.
    if (state_->codec == nullptr || bytes.empty() || bytes.size() > 0x7fffffff) return std::nullopt;
    if (!h264::check_picture_size(bytes, max_width_, max_height_).within) return std::nullopt;
    ++buffers_decoded_;

    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info{};
    state_->codec->DecodeFrameNoDelay(bytes.data(), static_cast<int>(bytes.size()), planes, &info);
    // Status 1 means a picture is ready; otherwise the codec has taken the bytes but has nothing
    // to show yet.
    if (info.iBufferStatus != 1 || planes[0] == nullptr || planes[1] == nullptr ||
        planes[2] == nullptr) {
        return std::nullopt;
    }
    const SSysMEMBuffer& buffer = info.UsrData.sSystemBuffer;
    // Checks what the codec really produced. Strides must cover a full row, with chroma rounded
    // up: a width of 5 needs 3 chroma bytes.
    if (buffer.iWidth <= 0 || buffer.iHeight <= 0 || buffer.iWidth > int(max_width_) ||
        buffer.iHeight > int(max_height_) || buffer.iStride[0] < buffer.iWidth ||
        buffer.iStride[1] < (buffer.iWidth + 1) / 2) {
        return std::nullopt;
    }
    I420View view{static_cast<std::uint32_t>(buffer.iWidth),
                  static_cast<std::uint32_t>(buffer.iHeight),
                  planes[0],
                  planes[1],
                  planes[2],
                  static_cast<std::uint32_t>(buffer.iStride[0]),
                  static_cast<std::uint32_t>(buffer.iStride[1])};
    // The planes belong to the codec and may change on its next call, so the pixels are converted
    // into an own image now.
    return i420_to_rgba(view);
}

}  // namespace pelk_callstream::decoder
