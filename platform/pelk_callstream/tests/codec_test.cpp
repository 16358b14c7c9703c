/*
 * Exercises colour conversion, the encoder and the decoder, first apart and then chained together.
 * Synthetic pictures go through conversion or encoding, and the results are compared with the
 * source, with expected NAL unit types or with a minimum quality. The codec tests tolerate
 * pictures without output, because the encoder may skip some to hold its bitrate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/picture.hpp"
#include "test_pictures.hpp"

using namespace pelk_callstream;
using callstream_test::moving_picture;
using callstream_test::nal_types;
using callstream_test::psnr_rgb;

namespace {

// One colour throughout, so averaging chroma loses nothing and any difference after a round trip
// comes from rounding.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b) {
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    return rgba;
}

}  // namespace

TEST(callstream_Picture, ColoursSurviveTheRoundTripThroughI420) {
    struct Row {
        const char* name;
        std::uint8_t r, g, b;
    };
    const Row rows[] = {{"black", 0, 0, 0},     {"white", 255, 255, 255}, {"red", 255, 0, 0},
                        {"green", 0, 255, 0},   {"blue", 0, 0, 255},      {"grey", 128, 128, 128},
                        {"skin", 224, 172, 105}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto rgba = solid(6, 4, row.r, row.g, row.b);
        I420Image yuv;
        ASSERT_TRUE(rgba_to_i420(rgba, 6, 4, 0, yuv));
        const RgbaImage back = i420_to_rgba(view_of(yuv));
        ASSERT_EQ(back.pixels.size(), rgba.size());
        EXPECT_EQ(back.stride, 24u);
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            // Fixed-point rounding in both directions costs a few levels, hence a tolerance of 3
            // rather than equality. Alpha is compared too and passes because both sides are 255.
            EXPECT_NEAR(int(back.pixels[i]), int(rgba[i]), 3) << "byte " << i;
        }
    }
}

TEST(callstream_Picture, StridesArePaddingNotPixels) {
    const std::uint32_t w = 5, h = 3, stride = 32;  // odd sizes, 12 bytes of padding per row
    const auto packed = moving_picture(w, h, 1);
    // The filler differs from the copied pixels, so a conversion that strayed into the padding
    // would be likely to change the planes.
    std::vector<std::uint8_t> padded(std::size_t{stride} * h, 0xee);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(&padded[y * stride], &packed[y * w * 4], w * 4);

    I420Image from_packed, from_padded;
    ASSERT_TRUE(rgba_to_i420(packed, w, h, 0, from_packed));
    ASSERT_TRUE(rgba_to_i420(padded, w, h, stride, from_padded));
    EXPECT_EQ(from_packed, from_padded);
    // Chroma sides round up: 5x3 pixels need 3x2 samples.
    EXPECT_EQ(from_packed.u.size(), 3u * 2u);

    // The same planes behind wider strides convert to the same RGBA.
    I420Image wide_planes;
    // Luma rows of 5 and chroma rows of 3 are each placed 16 bytes apart, so the view's strides
    // differ from its widths.
    std::vector<std::uint8_t> y(16 * h, 0), u(16 * 2, 0), v(16 * 2, 0);
    for (std::uint32_t r = 0; r < h; ++r) std::memcpy(&y[r * 16], &from_packed.y[r * w], w);
    for (std::uint32_t r = 0; r < 2; ++r) {
        std::memcpy(&u[r * 16], &from_packed.u[r * 3], 3);
        std::memcpy(&v[r * 16], &from_packed.v[r * 3], 3);
    }
    const I420View strided{w, h, y.data(), u.data(), v.data(), 16, 16};
    EXPECT_EQ(i420_to_rgba(strided), i420_to_rgba(view_of(from_packed)));
}

TEST(callstream_Picture, TooFewBytesAreRefused) {
    I420Image out;
    const auto rgba = solid(4, 4, 1, 2, 3);
    // One byte short of the 64 that a packed 4x4 picture needs.
    EXPECT_FALSE(rgba_to_i420(std::span(rgba).first(rgba.size() - 1), 4, 4, 0, out));
    EXPECT_FALSE(rgba_to_i420(rgba, 4, 4, 8, out));  // stride shorter than a row
    EXPECT_FALSE(rgba_to_i420(rgba, 0, 4, 0, out));
    // The last row need not carry its padding.
    const std::vector<std::uint8_t> padded(3 * 20 + 16, 0x40);
    EXPECT_TRUE(rgba_to_i420(padded, 4, 4, 20, out));
    // 75 bytes cut into the last row's own pixels, one below the 76 accepted above.
    EXPECT_FALSE(rgba_to_i420(std::span(padded).first(padded.size() - 1), 4, 4, 20, out));
}

TEST(callstream_Encoder, RefusesFormatsItCannotEncode) {
    struct Row {
        const char* name;
        std::uint32_t w, h, fps;
    };
    // The rows cover parity, range and rate limits. The one marked too small is even on both
    // sides, so it fails on size alone.
    const Row rows[] = {{"odd width", 641, 480, 30}, {"odd height", 640, 479, 30},
                        {"zero rate", 640, 480, 0},  {"too wide", 4098, 480, 30},
                        {"too small", 8, 8, 30},     {"rate too high", 640, 480, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(encoder::H264Encoder::create(row.w, row.h, row.fps).ok());
    }
    // Shows that the refusals come from the altered values and not from an encoder that can never
    // be created.
    EXPECT_TRUE(encoder::H264Encoder::create(640, 480, 30).ok());
}

TEST(callstream_Encoder, WrongPictureSizeIsAnError) {
    auto enc = encoder::H264Encoder::create(64, 48, 30);
    ASSERT_TRUE(enc.ok());
    // Half the width gives 6,144 bytes where 64x48 needs 12,288.
    const auto small = moving_picture(32, 48, 0);
    auto result = enc->encode(small);
    ASSERT_FALSE(result.ok());
    // The message has to name the size the encoder expects, not the one it was given.
    EXPECT_NE(result.message().find("64x48"), std::string::npos) << result.message();
    // A padded stride with the matching byte count is fine.
    std::vector<std::uint8_t> padded(std::size_t{64 * 4 + 16} * 48, 0x80);
    EXPECT_TRUE(enc->encode(padded, 64 * 4 + 16).ok());
}

TEST(callstream_Encoder, KeyFramesCarryParameterSetsAboutEverySecond) {
    // At 30 fps the key frame interval is 30 pictures, so 95 pictures should contain key frames
    // near 0, 30, 60 and 90.
    auto enc = encoder::H264Encoder::create(320, 240, 30);
    ASSERT_TRUE(enc.ok());
    std::vector<std::uint32_t> key_frames;
    for (std::uint32_t i = 0; i < 95; ++i) {
        auto out = enc->encode(moving_picture(320, 240, i));
        ASSERT_TRUE(out.ok()) << out.message();
        if (!out.value()) continue;
        const auto types = nal_types(out.value()->bytes);
        ASSERT_FALSE(types.empty());
        const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
        // The flag must agree with the bytes: NAL unit type 5 is an IDR slice.
        EXPECT_EQ(idr, out.value()->key_frame) << "picture " << i;
        if (idr) {
            key_frames.push_back(i);
            // A key frame needs at least an SPS, a PPS and a slice, with the parameter sets first
            // so that a decoder can start there.
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types[0], 7) << "SPS first";
            EXPECT_EQ(types[1], 8) << "then PPS";
        }
    }
    ASSERT_GE(key_frames.size(), 3u);
    EXPECT_EQ(key_frames[0], 0u);
    for (std::size_t i = 1; i < key_frames.size(); ++i) {
        // The nominal gap is 30; the range leaves room for skipped pictures shifting a key frame,
        // yet still catches a missing or doubled one.
        EXPECT_LE(key_frames[i] - key_frames[i - 1], 31u);
        EXPECT_GE(key_frames[i] - key_frames[i - 1], 20u);
    }

    // Picture 95 lies well before the next regular key frame at about 120, so a key frame here
    // comes from the request.
    enc->force_key_frame();
    auto forced = enc->encode(moving_picture(320, 240, 95));
    ASSERT_TRUE(forced.ok());
    ASSERT_TRUE(forced.value());
    EXPECT_TRUE(forced.value()->key_frame);
}

TEST(callstream_Codec, RoundTripKeepsThePicture) {
    const std::uint32_t w = 640, h = 480;
    auto enc = encoder::H264Encoder::create(w, h, 30);
    ASSERT_TRUE(enc.ok());
    decoder::H264Decoder dec;
    int decoded = 0;
    // Starts above any expected result and is lowered to the poorest picture, so one bad picture
    // fails the test even if the average is good.
    double worst = 99;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const auto src = moving_picture(w, h, i);
        auto out = enc->encode(src);
        ASSERT_TRUE(out.ok());
        if (!out.value()) continue;
        auto picture = dec.decode(out.value()->bytes);
        // Each encoded picture must come back from the same call; a decoder that held pictures
        // back for later would fail here.
        ASSERT_TRUE(picture.has_value()) << "picture " << i;
        EXPECT_EQ(picture->width, w);
        EXPECT_EQ(picture->height, h);
        EXPECT_EQ(picture->stride, w * 4);
        ASSERT_EQ(picture->pixels.size(), std::size_t{w} * h * 4);
        worst = std::min(worst, psnr_rgb(src, picture->pixels.data(), w, h, picture->stride));
        ++decoded;
    }
    // Allows up to five skipped pictures out of 20, but stops the test from passing with almost
    // nothing decoded.
    EXPECT_GE(decoded, 15);
    EXPECT_GT(worst, 32.0);
}

TEST(callstream_Decoder, StartedMidStreamRecoversAtTheNextKeyFrame) {
    auto enc = encoder::H264Encoder::create(320, 240, 30);
    ASSERT_TRUE(enc.ok());
    std::vector<encoder::EncodedPicture> stream;
    // With a key frame about every 30 pictures, 70 pictures leave at least one after the point
    // where the late decoder joins.
    for (std::uint32_t i = 0; i < 70; ++i) {
        auto out = enc->encode(moving_picture(320, 240, i));
        ASSERT_TRUE(out.ok());
        if (out.value()) stream.push_back(*out.value());
    }
    // Join after the first key frame: nothing until the second one, then every picture.
    decoder::H264Decoder late;
    std::size_t first_shown = 0;
    bool shown = false;
    // Indexes count encoded pictures, not source pictures. Starting at 5 passes the opening key
    // frame, so the decoder has neither parameter sets nor a reference picture.
    for (std::size_t i = 5; i < stream.size(); ++i) {
        auto picture = late.decode(stream[i].bytes);
        if (!shown && picture) {
            shown = true;
            first_shown = i;
        }
        if (shown) {
            // After the first shown picture there may be no gaps.
            EXPECT_TRUE(picture.has_value()) << "picture " << i;
        }
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(stream[first_shown].key_frame);
    // Together with the check above, this proves that recovery happened at the earliest possible
    // key frame and not at a later one.
    for (std::size_t i = 5; i < first_shown; ++i) EXPECT_FALSE(stream[i].key_frame);
}

TEST(callstream_Decoder, GarbageGivesNothing) {
    decoder::H264Decoder dec;
    const auto noise = callstream_test::noise_picture(64, 64, 7);
    EXPECT_FALSE(dec.decode(noise).has_value());
    EXPECT_FALSE(dec.decode({}).has_value());
    // Three NAL units of a single byte each: the framing is valid, but there is nothing behind the
    // headers.
    const std::vector<std::uint8_t> start_codes = {0, 0, 0, 1, 0x67, 0, 0, 1, 0x68, 0, 0, 1, 0x65};
    EXPECT_FALSE(dec.decode(start_codes).has_value());

    // And the decoder still works afterwards.
    auto enc = encoder::H264Encoder::create(64, 48, 30);
    ASSERT_TRUE(enc.ok());
    auto out = enc->encode(moving_picture(64, 48, 0));
    // The first picture of a new encoder is a key frame, so it can be decoded without any earlier
    // one.
    ASSERT_TRUE(out.ok() && out.value());
    // Clears what the garbage left behind; the decoder is expected to work after a reset, not
    // necessarily without one.
    dec.reset();
    EXPECT_TRUE(dec.decode(out.value()->bytes).has_value());
}
