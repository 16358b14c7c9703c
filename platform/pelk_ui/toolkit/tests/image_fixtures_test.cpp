// Pictures the decoders once got wrong, each written here with the library that makes them:
// 16-bit PNGs (interlaced and not), CMYK JPEGs (plain and Adobe-inverted), and pictures larger
// than any card shows, which come back shrunk.

#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>

#include <array>
#include <cmath>
#include <vector>

#include "pelk_ui/image_store.hpp"

using namespace pelk_ui::image_store;
using Bytes = std::vector<std::uint8_t>;

namespace {

// libpng hands over its output in pieces of its own choosing. The io pointer is the Bytes passed
// to png_set_write_fn, so each piece is appended in order, and that vector must stay alive until
// png_write_end returns.
void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A w by h opaque RGB picture of 16 bits a channel; pixel (x, y) is (x * 4000, y * 4000, 30000).
Bytes png16(int w, int h, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, on_png_write, nullptr);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Six bytes a pixel: three channels of two bytes. Every row is allocated before a pointer to
    // it is taken and none is resized afterwards, so the pointers collected below stay valid for
    // png_write_image.
    std::vector<Bytes> rows(h, Bytes(static_cast<std::size_t>(w) * 6));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The casts wrap once a product passes 65535: x = 16 gives 64000, but x = 17 gives
            // 68000 - 65536 = 2464. The 9 by 7 picture whose pixels are compared stays clear of
            // that; the wider ones are checked for their size alone.
            std::uint16_t v[3] = {std::uint16_t(x * 4000), std::uint16_t(y * 4000), 30000};
            for (int c = 0; c < 3; ++c) {
                // The high byte goes first: 30000 is 0x7530, stored as 0x75 then 0x30.
                rows[y][x * 6 + c * 2] = std::uint8_t(v[c] >> 8);  // big-endian samples
                rows[y][x * 6 + c * 2 + 1] = std::uint8_t(v[c]);
            }
        }
        pointers.push_back(rows[y].data());
    }
    // Adam7 goes over the rows in seven passes, so libpng is given the whole picture at once and
    // runs the passes itself. The same call serves the picture that is not interlaced.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A w by h CMYK JPEG of one ink mix; Adobe files store every ink inverted.
Bytes cmyk_jpeg(int w, int h, std::array<std::uint8_t, 4> inks, bool adobe) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // errors through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and sets buffer and size when the compression
    // finishes. The memory then belongs to this function, which copies it and frees it with
    // std::free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults are chosen from in_color_space, so that is set first. For CMYK they also turn
    // the Adobe marker on, which is why write_Adobe_marker is set after this call; set before it,
    // the choice would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<std::size_t>(w) * 4);
    // One row is built and written h times. With adobe set, a black of 128 is stored as 127 and an
    // ink of 0 as 255.
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = adobe ? std::uint8_t(255 - inks[c]) : inks[c];
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// libpng reads 16-bit samples without a gAMA chunk as linear light; shown, they are sRGB.
int srgb8(std::uint16_t v16) {
    double v = v16 / 65535.0;
    return int(
        std::lround(255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055)));
}

TEST(toolkit_ImageFixtures, SixteenBitPngsDecodeToTheirPixelsInterlacedOrNot) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        std::string error;
        // Neither 9 nor 7 is a multiple of 8, so the interlaced picture ends in incomplete Adam7
        // blocks.
        auto picture = decode_picture(png16(9, 7, interlaced), 64'000'000, &error);
        ASSERT_TRUE(picture) << error;
        ASSERT_EQ(picture->width, 9);
        ASSERT_EQ(picture->height, 7);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const std::uint8_t* p = &picture->rgba[(y * 9 + x) * 4];
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                // One step of tolerance leaves room for the decoder to round differently from
                // srgb8. Alpha must be exact, as the picture has none of its own.
                EXPECT_NEAR(p[0], srgb8(std::uint16_t(x * 4000)), 1);
                EXPECT_NEAR(p[1], srgb8(std::uint16_t(y * 4000)), 1);
                EXPECT_NEAR(p[2], srgb8(30000), 1);
                EXPECT_EQ(p[3], 255);
            }
        }
    }
}

TEST(toolkit_ImageFixtures, CmykJpegsDecodeToTheirColours) {
    struct Row {
        const char* name;
        std::array<std::uint8_t, 4> inks;  // cyan, magenta, yellow, black
        bool adobe;
        std::array<int, 3> rgb;
    };
    // Each channel is what its ink and the black leave of 255: black at 128 leaves 127 on all
    // three, and full magenta with full yellow leaves red alone. Reading the Adobe rows without
    // undoing the inversion would give quite different colours.
    const Row rows[] = {
        {"no ink", {0, 0, 0, 0}, false, {255, 255, 255}},
        {"cyan", {255, 0, 0, 0}, false, {0, 255, 255}},
        {"half black, Adobe", {0, 0, 0, 128}, true, {127, 127, 127}},
        {"magenta and yellow, Adobe", {0, 255, 255, 0}, true, {255, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        auto picture = decode_picture(cmyk_jpeg(16, 8, row.inks, row.adobe), 64'000'000, &error);
        ASSERT_TRUE(picture) << error;
        ASSERT_EQ(picture->width, 16);
        // Pixel (8, 4), well inside the picture. Every pixel has the same inks, so the tolerance
        // of 3 only has to cover JPEG and conversion rounding.
        const std::uint8_t* p = &picture->rgba[(4 * 16 + 8) * 4];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], row.rgb[c], 3) << c;
        EXPECT_EQ(p[3], 255);
    }
}

// A picture bomb: tiny to send, huge when decoded. One-bit PNG rows of zeros compress to nothing.
TEST(toolkit_ImageFixtures, PicturesLargerThanACardShowsComeBackShrunk) {
    struct Row {
        const char* name;
        int w, h;
        int want_w, want_h;
    };
    // The wanted sizes come from the smallest whole factor that brings the longer side to 2048 or
    // less, rounding down. 2049 needs 2, giving 1024 by 50; 9000 by 4 is still 2250, so it needs
    // 5, giving 1800 by 1.
    const Row rows[] = {
        {"exactly the limit", 2048, 1024, 2048, 1024},
        {"one pixel over", 2049, 100, 1024, 50},
        {"a 6,000 by 6,000 bomb", 6000, 6000, 2000, 2000},
        {"a long strip", 9000, 5, 1800, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = row.w;
        image.height = row.h;
        image.format = PNG_FORMAT_GRAY;
        Bytes gray(static_cast<std::size_t>(row.w) * row.h, 0);
        png_alloc_size_t size = 0;
        // With no memory given, libpng only works out the size needed; the second call writes the
        // bytes and sets size to what it used.
        png_image_write_to_memory(&image, nullptr, &size, 0, gray.data(), 0, nullptr);
        Bytes png(size);
        png_image_write_to_memory(&image, png.data(), &size, 0, gray.data(), 0, nullptr);
        png.resize(size);
        auto picture = decode_picture(png, 64'000'000);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, row.want_w);
        EXPECT_EQ(picture->height, row.want_h);
        EXPECT_EQ(picture->rgba.size(), std::size_t(row.want_w) * row.want_h * 4);
    }
}

// Pictures read a row at a time as they shrink give the pixels a whole decode would: each
// block's average, with what a whole block does not cover dropped at the edges.
TEST(toolkit_ImageFixtures, AShrunkPictureAveragesEachBlockOfTheOriginal) {
    // 4100 / 2 is 2050, still over 2048, hence the 3. Across, 1366 blocks cover 4098 columns and
    // the last two are dropped.
    const int w = 4100, h = 7;  // a factor of 3: two blocks of rows, one row dropped
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
            // The red pattern repeats every 251 columns and the blue one every 7, neither a
            // multiple of 3, so neighbouring blocks differ and a shifted block shows. Alpha stays
            // at 255, so averaging before or after premultiplying makes no difference.
            p[0] = std::uint8_t(x % 251), p[1] = std::uint8_t(y * 30),
            p[2] = std::uint8_t((x + y) % 7 * 30), p[3] = 255;
        }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    Bytes png(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr));
    png.resize(size);
    auto picture = decode_picture(png, 64'000'000);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, w / 3);
    ASSERT_EQ(picture->height, h / 3);
    for (int oy = 0; oy < picture->height; ++oy)
        for (int ox : {0, 1, 500, picture->width - 1}) {
            SCOPED_TRACE(std::to_string(ox) + "," + std::to_string(oy));
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += rgba[(std::size_t(oy * 3 + dy) * w + ox * 3 + dx) * 4 + c];
                // The average is rounded down and must match exactly. For the first block, red is
                // (0 + 1 + 2) * 3 / 9 = 1 and green is (0 + 30 + 60) * 3 / 9 = 30.
                EXPECT_EQ(picture->rgba[(std::size_t(oy) * picture->width + ox) * 4 + c], sum / 9)
                    << c;
            }
        }
}

// 4200 by 4200 is 17,640,000 pixels, well within the limit passed in, so the refusal comes from
// the interlacing together with the size. The 2100 by 8 picture is also interlaced and too wide,
// yet small in all, and is shrunk by 2. The large one takes over 100 MB of samples to build.
TEST(toolkit_ImageFixtures, AnInterlacedPictureTooLargeToShrinkRowByRowIsRefused) {
    std::string error;
    EXPECT_FALSE(decode_picture(png16(4200, 4200, true), 64'000'000, &error));
    EXPECT_EQ(error, "picture is too large");
    auto shrunk = decode_picture(png16(2100, 8, true), 64'000'000, &error);
    ASSERT_TRUE(shrunk) << error;
    EXPECT_EQ(shrunk->width, 1050);
}

}  // namespace
