// The app's video player shows H.264 camera frames through the call-stream decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/chat_app.hpp"
#include "pelk_callstream/encoder.hpp"

namespace {

// Feeds the app's video player junk bytes, then H.264 made from synthetic RGBA frames, until one
// feed reports a picture. Each frame's shift moves the red ramp by one, so successive frames
// differ; at 160x120 red peaks at 159 + 9 = 168, so nothing wraps.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, std::uint8_t shift) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x + shift);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 128;
            p[3] = 255;
        }
    }
    return rgba;
}

TEST(app_Video, TheEmbeddedPlayerShowsEncodedCameraFrames) {
    auto app = app::ChatApp::new_for_screenshot();
    EXPECT_FALSE(app->video_player.has_picture());

    // Garbage is not a picture and leaves the player empty.
    const std::vector<std::uint8_t> junk(64, 0xab);
    // The same player takes the real frames later, so rejected input must not stop it from
    // decoding them.
    EXPECT_FALSE(app->video_player.feed_frame(junk));
    EXPECT_FALSE(app->video_player.has_picture());

    auto encoder = pelk_callstream::encoder::H264Encoder::create(160, 120, 30);
    ASSERT_TRUE(encoder.ok()) << encoder.message();
    bool shown = false;
    for (std::uint8_t i = 0; i < 10 && !shown; ++i) {
        auto encoded = encoder->encode(gradient(160, 120, i));
        ASSERT_TRUE(encoded.ok()) << encoded.message();
        // An ok result may still hold no frame; that round feeds nothing and the next shift is
        // tried, up to ten.
        if (*encoded) shown = app->video_player.feed_frame((*encoded)->bytes);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(app->video_player.has_picture());
}

}  // namespace
