/*
 * Checks that a picture's size can be read from the parameter set in its H.264 bytes, and that a
 * decoder with a size limit turns away a larger picture. Frames from the real encoder supply the
 * well-formed input, hand-written bytes the broken and the parameterless cases. The decoder test
 * runs both outcomes through one decoder, so a refusal must leave it usable.
 */
#include <gtest/gtest.h>

#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/sps.hpp"
#include "test_pictures.hpp"

using namespace pelk_callstream;
using callstream_test::moving_picture;

namespace {

std::vector<std::uint8_t> key_frame(std::uint32_t w, std::uint32_t h) {
    auto enc = encoder::H264Encoder::create(w, h, 30);
    EXPECT_TRUE(enc.ok()) << w << "x" << h;
    if (!enc.ok()) return {};
    auto out = enc->encode(moving_picture(w, h, 0));
    EXPECT_TRUE(out.ok() && out.value());
    return out.ok() && out.value() ? out.value()->bytes : std::vector<std::uint8_t>{};
}

}  // namespace

TEST(callstream_Sps, TheAnnouncedSizeIsReadWithoutDecoding) {
    struct Row {
        const char* name;
        std::uint32_t w, h, coded_w, coded_h;
    };
    // H.264 codes whole 16x16 macroblocks: 1080 rows need 68 of them, 68 * 16 = 1088, and cropping
    // brings the shown height back to 1080. The other sizes divide by 16 evenly.
    const Row rows[] = {{"tiny", 64, 48, 64, 48},
                        {"camera", 640, 480, 640, 480},
                        {"full HD, cropped from whole macroblocks", 1920, 1080, 1920, 1088},
                        {"a screen-sized abuse", 4096, 2304, 4096, 2304}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto bytes = key_frame(row.w, row.h);
        auto size = h264::first_sps_size(bytes);
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(*size, (h264::PictureSize{row.w, row.h, row.coded_w, row.coded_h}));
        auto camera = h264::check_picture_size(bytes, 1920, 1080);
        EXPECT_TRUE(camera.any_sps);
        EXPECT_EQ(camera.within, row.w <= 1920 && row.h <= 1080);
        EXPECT_TRUE(h264::check_picture_size(bytes, 4096, 4096).within);
    }
}

TEST(callstream_Sps, MalformedParameterSetsAreNotWithinAnyLimit) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The low five bits after the start code give the NAL type: 0x67 is 7, 0x6f is 15. In the
    // second row, dropping the emulation bytes (3) leaves zeros to the end, so no one bit ends the
    // prefix.
    const std::vector<Row> rows = {
        {"cut after the profile", {0, 0, 0, 1, 0x67, 0x42}},
        {"an endless Exp-Golomb run", {0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 3, 0, 0, 3, 0}},
        {"a subset parameter set cut short", {0, 0, 1, 0x6f, 100, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto check = h264::check_picture_size(row.bytes, 4096, 4096);
        EXPECT_TRUE(check.any_sps);
        EXPECT_FALSE(check.within);
        EXPECT_FALSE(h264::first_sps_size(row.bytes).has_value());
    }
    // Pictures without parameter sets (the ones between key frames) pass on.
    const std::vector<std::uint8_t> slice = {0, 0, 0, 1, 0x41, 0x9a, 0x02};
    // 0x41 has NAL type 1, a slice; with no size announced, even the 64x48 limit counts as met.
    EXPECT_FALSE(h264::check_picture_size(slice, 64, 48).any_sps);
    EXPECT_TRUE(h264::check_picture_size(slice, 64, 48).within);
}

TEST(callstream_Decoder, APictureOverItsLimitNeverReachesOpenH264) {
    decoder::H264Decoder decoder;
    decoder.set_size_limit(1920, 1080);
    EXPECT_FALSE(decoder.decode(key_frame(4096, 2304)).has_value());
    // Zero shows that the refusal came before the buffer was counted as decoded.
    EXPECT_EQ(decoder.buffers_decoded(), 0u);
    auto picture = decoder.decode(key_frame(640, 480));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 640u);
    EXPECT_EQ(decoder.buffers_decoded(), 1u);
}
