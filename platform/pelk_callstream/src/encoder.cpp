/*
 * Turns RGBA or I420 pictures into H.264 bytes with OpenH264. Creation checks the requested
 * settings, fills in a bitrate if none was given, and configures the codec before an encoder
 * object exists, so callers hold only initialised ones. An RGBA picture is converted into a
 * scratch I420 image and then takes the same path as a picture supplied as I420. The codec,
 * settings, scratch image and picture counter live in one heap state that moves with the encoder.
 * Success with an empty optional means that the codec produced nothing for that picture.
 */
#include "pelk_callstream/encoder.hpp"

#include <wels/codec_api.h>

#include <cstdio>
#include <string>

namespace pelk_callstream::encoder {

struct H264Encoder::State {
    ISVCEncoder* codec = nullptr;
    EncoderSettings settings;
    // Reused for each RGBA picture; the size is fixed by the settings, so after the first picture
    // the planes need no new allocation.
    I420Image scratch;
    // Counts pictures handed to the codec, including those it skips or fails on, because
    // timestamps are derived from it.
    std::uint64_t frame_index = 0;

    // The codec is uninitialised before it is destroyed. This also runs when create() gives up
    // early, so its error returns need no cleanup of their own.
    ~State() {
        if (codec != nullptr) {
            codec->Uninitialize();
            WelsDestroySVCEncoder(codec);
        }
    }
};

namespace {

std::string size_text(const EncoderSettings& s) {
    char text[96];
    std::snprintf(text, sizeof text, "%ux%u at %u fps", s.width, s.height, s.fps);
    return text;
}

// Sides must be even because 4:2:0 chroma has one sample per 2x2 block: 640 passes, 641 and 4098
// do not.
bool dimension_ok(std::uint32_t value) {
    return value >= 16 && value <= 4096 && value % 2 == 0;
}

// For 640x480 at 30 fps this gives 9,216,000 / 10 = 921,600 bit/s for camera and 768,000 for
// screen content. Large formats stop at 20,000,000.
std::uint32_t default_bitrate(const EncoderSettings& s) {
    // About 0.1 bit per pixel for camera pictures; screen content is mostly still, so less.
    const std::uint64_t pixels_per_second = std::uint64_t{s.width} * s.height * s.fps;
    const std::uint64_t bits =
        s.content == Content::Camera ? pixels_per_second / 10 : pixels_per_second / 12;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bits, 20'000'000));
}

}  // namespace

// The special members are defined here because destroying the state needs the complete State type.
// A moved-from encoder has no state left, so it may only be destroyed or assigned to.
H264Encoder::H264Encoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264Encoder::H264Encoder(H264Encoder&&) noexcept = default;
H264Encoder& H264Encoder::operator=(H264Encoder&&) noexcept = default;
H264Encoder::~H264Encoder() = default;

base::Result<H264Encoder> H264Encoder::create(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t fps) {
    return create(EncoderSettings{width, height, fps, Content::Camera, 0});
}

base::Result<H264Encoder> H264Encoder::create(const EncoderSettings& requested) {
    EncoderSettings s = requested;
    // Rejecting a zero rate here also protects the division by fps in encode_i420().
    if (!dimension_ok(s.width) || !dimension_ok(s.height) || s.fps == 0 || s.fps > 120) {
        return base::error("unsupported H.264 picture format " + size_text(s));
    }
    if (s.bitrate == 0) s.bitrate = default_bitrate(s);

    auto state = std::make_unique<State>();
    state->settings = s;
    if (WelsCreateSVCEncoder(&state->codec) != 0 || state->codec == nullptr) {
        // Cleared so that the State destructor does not touch a codec whose creation failed.
        state->codec = nullptr;
        return base::error("OpenH264 could not create an encoder");
    }
    // Quiet before initialising: OpenH264 otherwise prints warnings to stderr.
    int quiet = WELS_LOG_QUIET;
    state->codec->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    SEncParamExt p;
    // Fills the whole structure first; the assignments below override selected fields and would be
    // lost if this came later.
    state->codec->GetDefaultParams(&p);
    p.iUsageType = s.content == Content::Camera ? CAMERA_VIDEO_REAL_TIME : SCREEN_CONTENT_REAL_TIME;
    p.iPicWidth = static_cast<int>(s.width);
    p.iPicHeight = static_cast<int>(s.height);
    p.iTargetBitrate = static_cast<int>(s.bitrate);
    p.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(s.fps);
    p.iTemporalLayerNum = 1;
    p.iSpatialLayerNum = 1;
    // A key frame about every second: with no back-channel it is how a late joiner recovers.
    p.uiIntraPeriod = s.fps;
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    p.bPrefixNalAddingCtrl = false;
    p.bEnableLongTermReference = false;
    // Zero selects CAVLC; the Baseline profile set below has no CABAC.
    p.iEntropyCodingModeFlag = 0;
    // Lets rate control drop pictures to hold the bitrate, which is why encode_i420() can succeed
    // without output.
    p.bEnableFrameSkip = true;
    p.iMultipleThreadIdc = 1;
    p.iComplexityMode = LOW_COMPLEXITY;
    // With a single spatial layer, its size, rate and bitrate have to repeat those of the whole
    // picture.
    SSpatialLayerConfig& layer = p.sSpatialLayers[0];
    layer.iVideoWidth = p.iPicWidth;
    layer.iVideoHeight = p.iPicHeight;
    layer.fFrameRate = p.fMaxFrameRate;
    layer.iSpatialBitrate = p.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;

    if (state->codec->InitializeExt(&p) != cmResultSuccess) {
        return base::error("OpenH264 refused the encoder settings " + size_text(s));
    }
    int format = videoFormatI420;
    state->codec->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    return H264Encoder(std::move(state));
}

const EncoderSettings& H264Encoder::settings() const {
    return state_->settings;
}

void H264Encoder::force_key_frame() {
    state_->codec->ForceIntraFrame(true);
}

base::Result<std::optional<EncodedPicture>> H264Encoder::encode(std::span<const std::uint8_t> rgba,
                                                                std::uint32_t stride) {
    const EncoderSettings& s = state_->settings;
    // A stride of 0 means tightly packed rows. The byte count must match exactly, padding of the
    // last row included: 64x48 with a stride of 272 needs 272 * 48 = 13,056 bytes.
    const std::uint32_t row = stride == 0 ? s.width * 4 : stride;
    const std::size_t expected = std::size_t{row} * s.height;
    if (row < s.width * 4 || rgba.size() != expected) {
        char text[128];
        std::snprintf(text, sizeof text, "picture has %zu bytes, a %ux%u RGBA picture needs %zu",
                      rgba.size(), s.width, s.height, expected);
        return base::error(text);
    }
    if (!rgba_to_i420(rgba, s.width, s.height, row, state_->scratch)) {
        return base::error("picture could not be converted");
    }
    return encode_i420(state_->scratch);
}

base::Result<std::optional<EncodedPicture>> H264Encoder::encode_i420(const I420Image& picture) {
    const EncoderSettings& s = state_->settings;
    // The codec receives bare pointers and strides, so plane sizes are checked here; a short plane
    // would be read past its end.
    if (picture.width != s.width || picture.height != s.height ||
        picture.y.size() != std::size_t{s.width} * s.height ||
        picture.u.size() != std::size_t{picture.chroma_width()} * picture.chroma_height() ||
        picture.v.size() != picture.u.size()) {
        return base::error("I420 picture does not match the encoder's " + size_text(s));
    }
    SSourcePicture source{};
    source.iColorFormat = videoFormatI420;
    source.iPicWidth = static_cast<int>(s.width);
    source.iPicHeight = static_cast<int>(s.height);
    source.iStride[0] = static_cast<int>(s.width);
    source.iStride[1] = static_cast<int>(picture.chroma_width());
    source.iStride[2] = static_cast<int>(picture.chroma_width());
    // OpenH264 takes non-const planes but only reads them.
    source.pData[0] = const_cast<std::uint8_t*>(picture.y.data());
    source.pData[1] = const_cast<std::uint8_t*>(picture.u.data());
    source.pData[2] = const_cast<std::uint8_t*>(picture.v.data());
    // Milliseconds, multiplied before dividing so that rounding does not accumulate: at 30 fps the
    // pictures get 0, 33, 66, 100.
    source.uiTimeStamp = static_cast<long long>(state_->frame_index * 1000 / s.fps);
    ++state_->frame_index;

    SFrameBSInfo info{};
    if (state_->codec->EncodeFrame(&source, &info) != cmResultSuccess) {
        return base::error("H.264 encoding failed");
    }
    // A skipped picture is a normal outcome of rate control, not an error.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
        return std::optional<EncodedPicture>{};
    }
    EncodedPicture out;
    out.key_frame = info.eFrameType == videoFrameTypeIDR;
    out.bytes.reserve(static_cast<std::size_t>(std::max(info.iFrameSizeInBytes, 0)));
    for (int i = 0; i < info.iLayerNum; ++i) {
        const SLayerBSInfo& layer = info.sLayerInfo[i];
        std::size_t size = 0;
        for (int n = 0; n < layer.iNalCount; ++n)
            size += static_cast<std::size_t>(layer.pNalLengthInByte[n]);
        // The NAL units of a layer lie back to back in the codec's buffer, so one copy of their
        // summed length takes them all, start codes included.
        out.bytes.insert(out.bytes.end(), layer.pBsBuf, layer.pBsBuf + size);
    }
    if (out.bytes.empty()) return std::optional<EncodedPicture>{};
    return std::optional<EncodedPicture>{std::move(out)};
}

}  // namespace pelk_callstream::encoder
