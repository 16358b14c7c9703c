/*
 * Checks that encoded pictures decode to the right size and pixels, that broken or oversized ones
 * are refused with the right message, and that the store takes each address from pending to ready
 * or failed. Encoders build the input in memory, through the usual libraries or byte by byte where
 * a header must claim more than it holds. The bytes go straight to decode_picture or reach the
 * store through a loader. Store tests follow one order: get starts a load, block_until_idle waits
 * for it, and another get reads the outcome. Loaders hold references to locals, which are
 * therefore declared before the store so that they outlive it.
 */
#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "pelk_ui/image_store.hpp"
#include "pelk_ui/surface.hpp"

using namespace pelk_ui;
using namespace pelk_ui::image_store;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A 4 by 2 picture: red, green, blue, white / black, grey, half-transparent red, clear.
Bytes sample_rgba() {
    // The clear pixel has zero colour too. Lossless WebP may change colour hidden under zero
    // alpha, and the decoded bytes are compared with these one for one.
    return {255, 0, 0, 255, 0,   255, 0,   255, 0,   0, 255, 255, 255, 255, 255, 255,
            0,   0, 0, 255, 128, 128, 128, 255, 255, 0, 0,   128, 0,   0,   0,   0};
}

Bytes encode_png(const Bytes& rgba, int w, int h) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The call without memory only reports the size needed. The second one writes, and size then
    // holds the bytes used, to which out is cut.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
    out.resize(size);
    return out;
}

Bytes encode_jpeg(int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // Set before jpeg_create_compress, which may already report errors through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // A single grey row serves for the whole height; the tests look only at the size of this
    // picture.
    Bytes row(static_cast<std::size_t>(w) * 3, 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&info, &p, 1);
    }
    // Finishing flushes the last bytes and sets buffer and size, so the copy has to come after it.
    // The buffer was allocated by libjpeg and is freed here separately from the compressor.
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

Bytes encode_webp(const Bytes& rgba, int w, int h) {
    std::uint8_t* data = nullptr;
    // The fourth argument is the row length in bytes. The encoder allocates data, which has to go
    // back through WebPFree once copied.
    std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

// UserData is the Bytes given to EGifOpen. giflib takes a return value other than length as a
// failed write.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Rows alternate colours 0 and 1; later frames are filled with colour 1.
Bytes encode_gif(int w, int h, int frames = 1) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    GifColorType colors[2] = {{10, 20, 30}, {200, 100, 50}};
    // giflib copies the colours into the map, whose count must be a power of two. The map stays
    // this function's to free.
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(gif, w, h, 1, 0, map);
    for (int f = 0; f < frames; ++f) {
        // The order is fixed by the format: the screen once, then for each frame its descriptor
        // followed by exactly h lines.
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
        for (int y = 0; y < h; ++y) {
            // In the first frame the top row has colour 0, in later frames colour 1, so the first
            // pixel alone tells which frame a decoder returned.
            std::vector<GifPixelType> line(static_cast<std::size_t>(w),
                                           static_cast<GifPixelType>(f > 0 ? 1 : y % 2));
            EGifPutLine(gif, line.data(), w);
        }
    }
    // Closing writes the trailer through gif_write, so out is complete only after this.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Stores v lowest byte first, as BMP fields are: 10000 is 0x2710, stored as 10 27 00 00. The four
// bytes from at must already exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 24-bit bottom-up BMP header; with_pixels false leaves the pixel data out.
Bytes encode_bmp(int w, int h, bool with_pixels) {
    // BMP rows are padded to a multiple of four bytes. For w = 3 the 72 bits become (72 + 31) / 32
    // = 3 words, so 12 bytes for 9 bytes of colour.
    std::size_t row = ((static_cast<std::size_t>(w) * 24 + 31) / 32) * 4;
    // 54 is the 14-byte file header plus the 40-byte info header. Fields not set below stay zero,
    // which includes the compression field and so means plain pixels.
    Bytes b(54 + (with_pixels ? row * h : 0), 0);
    b[0] = 'B';
    b[1] = 'M';
    // The file size is the real one, so without pixels the header says 54 bytes while still
    // claiming the full width and height.
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    // A positive height means the bottom row is stored first.
    put32(b, 22, static_cast<std::uint32_t>(h));
    b[26] = 1;
    b[28] = 24;
    if (with_pixels) {
        // Bottom row (stored first) blue, top row red.
        for (int x = 0; x < w; ++x) {
            // Pixels are stored blue, green, red, so offset 0 is blue and offset 2 is red.
            b[54 + x * 3 + 0] = 255;                  // blue of the bottom row
            b[54 + row * (h - 1) + x * 3 + 2] = 255;  // red of the top row
        }
    }
    return b;
}

// Width and height take two bytes each, low byte first, so 65535 is the largest that fits. The
// zero flags byte says there is no global colour table, and the next block starts right at byte
// 13.
Bytes gif_header(int w, int h) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
    b[6] = w & 0xff;
    b[7] = (w >> 8) & 0xff;
    b[8] = h & 0xff;
    b[9] = (h >> 8) & 0xff;
    return b;
}

// A 2 by 2 screen whose first frame descriptor claims w by h, with no pixel data.
Bytes gif_frame_header(int w, int h) {
    // A screen of 2 by 2 passes any size limit of 4 pixels or more, so a refusal has to come from
    // the frame descriptor. 60000 is 0xEA60, stored as 60 then EA.
    Bytes b = gif_header(2, 2);
    Bytes desc = {0x2c,
                  0,
                  0,
                  0,
                  0,
                  static_cast<std::uint8_t>(w & 0xff),
                  static_cast<std::uint8_t>(w >> 8),
                  static_cast<std::uint8_t>(h & 0xff),
                  static_cast<std::uint8_t>(h >> 8),
                  0,
                  2 /* LZW code size */};
    b.insert(b.end(), desc.begin(), desc.end());
    return b;
}

TEST(toolkit_ImageDecode, EveryFormatDecodes) {
    struct Row {
        const char* name;
        Bytes bytes;
        int w, h;
    };
    // The JPEG is 17 by 9, one pixel past a multiple of 8 each way, so the padding of its last
    // blocks has to be cut off again.
    const std::vector<Row> rows = {
        {"png", encode_png(sample_rgba(), 4, 2), 4, 2},
        {"jpeg", encode_jpeg(17, 9), 17, 9},
        {"webp", encode_webp(sample_rgba(), 4, 2), 4, 2},
        {"gif", encode_gif(5, 3), 5, 3},
        {"bmp", encode_bmp(3, 2, true), 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        auto picture = decode_picture(row.bytes, 64'000'000, &error);
        ASSERT_TRUE(picture) << error;
        EXPECT_EQ(picture->width, row.w);
        EXPECT_EQ(picture->height, row.h);
        EXPECT_EQ(picture->rgba.size(), static_cast<std::size_t>(row.w) * row.h * 4);
    }
    // Lossless formats keep the pixels exactly.
    EXPECT_EQ(decode_picture(encode_png(sample_rgba(), 4, 2), 64'000'000)->rgba, sample_rgba());
    EXPECT_EQ(decode_picture(encode_webp(sample_rgba(), 4, 2), 64'000'000)->rgba, sample_rgba());
    // The picture must come out top row first although the file stores the bottom row first: byte
    // 0 is red, and byte 12, after three pixels of four bytes, starts the blue row.
    auto bmp = decode_picture(encode_bmp(3, 2, true), 64'000'000);
    EXPECT_EQ((Bytes{bmp->rgba.begin(), bmp->rgba.begin() + 4}), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ((Bytes{bmp->rgba.begin() + 12, bmp->rgba.begin() + 16}), (Bytes{0, 0, 255, 255}));
    // Byte 20 is the start of the second row, five pixels in, which has colour 1.
    auto gif = decode_picture(encode_gif(5, 3), 64'000'000);
    EXPECT_EQ((Bytes{gif->rgba.begin() + 20, gif->rgba.begin() + 24}), (Bytes{200, 100, 50, 255}));
    // An animation gives its first frame.
    auto animated = decode_picture(encode_gif(5, 3, 3), 64'000'000);
    ASSERT_TRUE(animated);
    EXPECT_EQ((Bytes{animated->rgba.begin(), animated->rgba.begin() + 4}),
              (Bytes{10, 20, 30, 255}));
}

// The oversized rows carry next to no data, so the size has to be judged before the pixels are
// looked for. A BMP claiming 10000 by 10000 is over the 64,000,000 pixels allowed and is too
// large, while one of 20 by 20, just as empty, is within the limit and is broken.
TEST(toolkit_ImageDecode, RefusesOversizedAndBrokenPicturesFromTheHeader) {
    struct Row {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    Bytes truncated_png = encode_png(sample_rgba(), 4, 2);
    truncated_png.resize(truncated_png.size() / 2);
    const std::vector<Row> rows = {
        {"bmp of 100 megapixels without pixel data", encode_bmp(10000, 10000, false),
         "picture is too large"},
        {"gif screen of 65535 squared", gif_header(65535, 65535), "picture is too large"},
        {"gif frame larger than the limit", gif_frame_header(60000, 60000), "picture is too large"},
        {"unknown bytes", Bytes{'h', 'e', 'l', 'l', 'o'}, "unknown picture format"},
        {"truncated png", truncated_png, "broken PNG"},
        {"jpeg magic only", Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 0}, "broken JPEG"},
        {"bmp with missing pixels", encode_bmp(20, 20, false), "broken BMP"},
        {"empty", Bytes{}, "unknown picture format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(decode_picture(row.bytes, 64'000'000, &error));
        EXPECT_EQ(error, row.error);
    }
    // The limit is the caller's: 8 pixels pass at 8 and fail at 7.
    EXPECT_TRUE(decode_picture(encode_png(sample_rgba(), 4, 2), 8));
    EXPECT_FALSE(decode_picture(encode_png(sample_rgba(), 4, 2), 7));
}

TEST(toolkit_ImageStore, StatesPerAddressEndInReadyOrFailed) {
    std::map<std::string, Bytes> files = {
        {"ok.png", encode_png(sample_rgba(), 4, 2)},
        {"huge.bmp", encode_bmp(10000, 10000, false)},
        {"junk", Bytes{1, 2, 3}},
    };
    // Atomic because the store runs the loader on a thread of its own while the test reads the
    // count.
    std::atomic<int> loads{0};
    auto loader = std::make_shared<const ImageLoader>(
        [&](const std::string& address) -> std::optional<Bytes> {
            ++loads;
            auto it = files.find(address);
            // An address with nothing behind it is reported by an empty optional, a case apart
            // from bytes that do not decode; both end in Failed.
            if (it == files.end()) return std::nullopt;
            return it->second;
        });
    ImageStore store(loader);
    EXPECT_TRUE(store.is_idle());
    // The first get starts the load and answers at once, without waiting for it.
    for (const char* a : {"ok.png", "huge.bmp", "junk", "missing"}) {
        EXPECT_EQ(store.get(a).state, ImageState::Pending);
    }
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_TRUE(store.is_idle());
    auto ok = store.get("ok.png");
    ASSERT_EQ(ok.state, ImageState::Ready);
    EXPECT_EQ(ok.image->width, 4);
    EXPECT_EQ(store.get("huge.bmp").state, ImageState::Failed);
    EXPECT_EQ(store.get("huge.bmp").error, "picture is too large");
    EXPECT_EQ(store.get("junk").state, ImageState::Failed);
    EXPECT_EQ(store.get("missing").state, ImageState::Failed);
    // Nine gets have been made by now, for four addresses. Failed outcomes are kept just as ready
    // ones are.
    EXPECT_EQ(loads.load(), 4);  // asking again does not load again
    EXPECT_TRUE(store.is_idle());
}

TEST(toolkit_ImageStore, DecodedPicturesStayWithinTheBudgetLeastRecentlyUsedGoingFirst) {
    // Each 100 by 100 picture is 40,000 bytes decoded; the budget holds two.
    Bytes png = encode_png(Bytes(100 * 100 * 4, 200), 100, 100);
    auto loader = std::make_shared<const ImageLoader>(
        [&](const std::string&) -> std::optional<Bytes> { return png; });
    ImageStoreOptions options;
    // 80,100 bytes: two pictures fit with a little over, and the third, bringing the total to
    // 120,000, forces one out.
    options.max_bytes = 2 * 40'000 + 100;
    ImageStore store(loader, options);
    for (const char* address : {"a", "b", "c"}) {
        SCOPED_TRACE(address);
        (void)store.get(address);
        // Waiting for each picture before asking for the next fixes the order of use as a, b, c.
        ASSERT_TRUE(store.block_until_idle(10s));
        ASSERT_TRUE(store.get(address).ready());
        EXPECT_LE(store.bytes(), options.max_bytes);
        std::this_thread::sleep_for(2ms);  // distinct times of use
    }
    EXPECT_EQ(store.size(), 2u);
    // The two pictures still held are asked for before a, because asking for a starts a load that
    // would go over the budget again and could push one of them out.
    EXPECT_TRUE(store.get("c").ready());
    EXPECT_TRUE(store.get("b").ready());
    EXPECT_EQ(store.get("a").state, ImageState::Pending)
        << "the oldest went and loads again when asked";
}

TEST(toolkit_ImageStore, AnAddressFoundEmptyIsLoadedAgainWhenAskedToRetry) {
    // Guards bytes, which the loader reads on the store's thread while the test replaces it.
    std::mutex mutex;
    std::optional<Bytes> bytes;
    auto loader = std::make_shared<const ImageLoader>([&](const std::string&) {
        std::lock_guard lock(mutex);
        return bytes;
    });
    ImageStore store(loader);
    (void)store.get("late");
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_EQ(store.get("late").state, ImageState::Failed);
    // A plain get keeps answering Failed; this call is what sends the address back to the loader.
    // It only starts the load, so the wait below is needed before the state means anything.
    store.retry_missing();
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_EQ(store.get("late").state, ImageState::Failed) << "still nothing there";
    {
        std::lock_guard lock(mutex);
        bytes = encode_png(sample_rgba(), 4, 2);
    }
    store.retry_missing();
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_TRUE(store.get("late").ready());
}

TEST(toolkit_ImageStore, BlockUntilIdleHonoursItsLimitAndUnusedImagesAreFreed) {
    std::mutex gate;
    // Held from before the first get, so the load cannot finish. The checks up to the unlock are
    // EXPECTs, which carry on after a failure; an ASSERT there could leave the test with the gate
    // still locked and the load waiting on it.
    gate.lock();
    auto loader =
        std::make_shared<const ImageLoader>([&](const std::string&) -> std::optional<Bytes> {
            std::lock_guard wait(gate);  // held by the test until it lets the load finish
            return encode_png(sample_rgba(), 4, 2);
        });
    // The store's clock stands still until the test moves it.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} +
                                                           1h};
    ImageStoreOptions options;
    options.unused_after = 1000ms;
    options.clock = [&] { return now.load(); };
    ImageStore store(loader, options);
    store.get("slow");
    // The load is stuck at the gate, so the wait runs out and returns false.
    EXPECT_FALSE(store.block_until_idle(20ms));
    EXPECT_FALSE(store.is_idle());
    gate.unlock();
    ASSERT_TRUE(store.block_until_idle(10s));
    // This get also marks the time of use from which the 1000 ms are counted.
    auto ready = store.get("slow");
    ASSERT_TRUE(ready.ready());
    // Half of unused_after has passed, so the picture stays.
    now = now.load() + 500ms;
    store.free_unused();
    EXPECT_EQ(store.size(), 1u);
    // Now 2000 ms have passed since the last get of the picture; the free_unused call in between
    // did not count as a use.
    now = now.load() + 1500ms;
    (void)store.get("other");  // asking for another picture sweeps too
    EXPECT_EQ(store.size(), 1u) << "the unused picture is still held beside the new one";
    EXPECT_EQ(store.get("slow").state, ImageState::Pending) << "a freed picture loads again";
}

TEST(toolkit_ImageStore, ThrowingLoaderFailsTheAddressOnly) {
    auto loader =
        std::make_shared<const ImageLoader>([](const std::string& a) -> std::optional<Bytes> {
            // The store has to catch this where it calls the loader; an exception leaving a thread
            // would end the whole program. The second address shows that loading goes on
            // afterwards.
            if (a == "boom") throw std::runtime_error("boom");
            return encode_png(sample_rgba(), 4, 2);
        });
    ImageStore store(loader);
    store.get("boom");
    store.get("fine");
    ASSERT_TRUE(store.block_until_idle(10s));
    EXPECT_EQ(store.get("boom").state, ImageState::Failed);
    EXPECT_EQ(store.get("fine").state, ImageState::Ready);
}

// A 4 by 2 picture in a square tile keeps its full height and a width of 2, so (4 - 2) / 2 = 1
// column goes on each side and the source runs from x = 1 to x = 3. The second call has no picture
// and must record nothing, hence the single op.
TEST(toolkit_ImageStore, CoverCropsTheLongerSideAroundTheCentre) {
    auto image = surface::PaintImage::from_rgba(4, 2, sample_rgba());
    surface::RecordingScene scene;
    paint_image_cover(scene, Affine::identity(), {0, 0, 10, 10}, image, 4);
    paint_image_cover(scene, Affine::identity(), {0, 0, 10, 10}, nullptr, 4);
    ASSERT_EQ(scene.ops().size(), 1u);
    auto op = std::get<surface::op::DrawImage>(scene.ops()[0]);
    EXPECT_EQ(op.source, (Rect{1, 0, 3, 2}));
    EXPECT_EQ(op.radius, 4);
}

}  // namespace
