/*
 * Runs a moving test pattern through the H.264 encoder and decoder and measures how far the
 * decoded pictures drift from the originals. The capture has to reach end of stream before it is
 * drained, so that the picture count is exact. The worst picture decides the result, not the
 * average.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio/capture.hpp"
#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "wait.hpp"

namespace {

// `a` is tightly packed at four bytes a pixel, while `b` may pad its rows, hence the two row
// offsets. Alpha is not compared.
double psnr_rgb(const audio::Bytes& a, const pelk_callstream::RgbaImage& b) {
    double sum = 0;
    for (std::uint32_t y = 0; y < b.height; ++y) {
        for (std::uint32_t x = 0; x < b.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[(std::size_t{y} * b.width + x) * 4 + c]) -
                                 double(b.pixels[std::size_t{y} * b.stride + x * 4 + c]);
                sum += d * d;
            }
        }
    }
    const double mse = sum / (double(b.width) * b.height * 3);
    // Equal pictures would divide by zero, so they score 99. A mean squared error of about 41
    // gives the 32 dB the test asks for.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(audio_CameraCodec, CapturedPicturesSurviveH264) {
    // Camera-sized pictures from videotestsrc, all kept, through the encoder and decoder the
    // call uses.
    auto capture = audio::open_capture_pipeline(
        "videotestsrc num-buffers=30 pattern=ball animation-mode=frames ! videoconvert ! "
        "videoscale ! video/x-raw,format=RGBA,width=640,height=480,framerate=30/1 ! "
        "appsink name=sink sync=false wait-on-eos=false");
    ASSERT_TRUE(capture.has_value());
    ASSERT_TRUE(audio_test::wait_for_eos(capture->pipeline()));
    const auto pictures = capture->drain();
    ASSERT_EQ(pictures.size(), 30u);

    auto encoder = pelk_callstream::encoder::H264Encoder::create(640, 480, 30);
    ASSERT_TRUE(encoder.ok()) << encoder.message();
    pelk_callstream::decoder::H264Decoder decoder;
    int decoded = 0;
    double worst = 99;
    for (const auto& picture : pictures) {
        auto encoded = encoder->encode(picture);
        ASSERT_TRUE(encoded.ok()) << encoded.message();
        // The encoder may give no output for a picture; such a picture is not scored.
        if (!encoded.value()) continue;
        auto out = decoder.decode(encoded.value()->bytes);
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->width, 640u);
        ASSERT_EQ(out->height, 480u);
        worst = std::min(worst, psnr_rgb(picture, *out));
        ++decoded;
    }
    EXPECT_GE(decoded, 25);
    EXPECT_GT(worst, 32.0);
}

}  // namespace
