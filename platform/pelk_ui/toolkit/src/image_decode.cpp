// Picture decoders over libpng, libjpeg-turbo, libwebp and giflib, plus a small BMP reader.
// Every decoder reads the picture's size first and refuses it above the pixel limit.

#include <cstdio>  // jpeglib.h needs FILE

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "base/byte_order.hpp"
#include "pelk_ui/image_store.hpp"

namespace pelk_ui::image_store {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Always answers false, so a decoder can record the message and leave in one statement; callers
// that want no message pass null.
bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

bool size_ok(std::uint64_t w, std::uint64_t h, std::uint64_t max_pixels, std::string* error) {
    if (w == 0 || h == 0) return fail(error, "picture has no pixels");
    // Sides are tested before the product, so w * h stays below 2^32 and cannot overflow. A
    // picture of 70000 by 1 is refused whatever the pixel limit.
    if (w > 65535 || h > 65535 || w * h > max_pixels) return fail(error, "picture is too large");
    return true;
}

bool starts_with(Bytes b, std::initializer_list<std::uint8_t> magic, std::size_t at = 0) {
    // Input too short to hold the magic is no match; testing this first keeps the comparison
    // within the bytes.
    if (b.size() < at + magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), b.begin() + at);
}

// A picture larger than any card shows, read a row at a time and averaged down as it comes, so
// a bomb costs its shrunk size and one row, never its whole decoded size.
struct PngSource {
    Bytes bytes;
    std::size_t at = 0;
};

// Working memory for stream_png_shrunk, owned by its caller so that a longjmp out of libpng does
// not skip the vectors' destructors. A sum reaches at most 255 * factor * factor, which fits 32
// bits for factors up to 4104.
struct PngShrink {
    int factor = 1;
    std::vector<std::uint8_t> row;
    std::vector<std::uint32_t> sums;
    DecodedPicture* out = nullptr;
};

void png_read_memory(png_structp png, png_bytep into, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy runs only when enough bytes remain. The position
    // never passes the end, so the subtraction cannot wrap.
    if (length > source->bytes.size() - source->at) png_error(png, "truncated");
    std::memcpy(into, source->bytes.data() + source->at, length);
    source->at += length;
}

// Given to libpng as its warning handler, so warnings are neither printed nor treated as failures.
void png_quiet(png_structp, png_const_charp) {}

// Interlaced is kept apart from Broken because the picture may be fine: decode_png can try it
// again with the whole-picture reader.
enum class Streamed { Done, Broken, Interlaced };

// Only pointers and values set before setjmp live across it: a longjmp must skip no destructor.
Streamed stream_png_shrunk(PngSource& source, PngShrink& shrink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, png_quiet);
    if (png == nullptr) return Streamed::Broken;
    png_infop info = png_create_info_struct(png);
    // Any libpng error below jumps back here and shares the cleanup. The null test comes first, so
    // setjmp is armed only once both structures exist; neither pointer changes afterwards, so both
    // still hold their values after a jump.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Streamed::Broken;
    }
    png_set_read_fn(png, &source, png_read_memory);
    png_read_info(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Streamed::Interlaced;
    }
    int type = png_get_color_type(png, info);
    // From here to the filler, every colour type is brought to 8-bit RGBA: palettes and small grey
    // depths are expanded, transparency chunks become alpha, 16-bit samples are scaled down and
    // grey is tripled.
    png_set_expand(png);
    png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Puts the requested conversions into effect, so that the row size read below describes the
    // converted rows.
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // libpng writes a whole converted row into a buffer of w * 4 bytes, so any other row size has
    // to stop here.
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4) png_error(png, "unexpected row layout");
    DecodedPicture& out = *shrink.out;
    out.width = std::max(1, int(w) / shrink.factor);
    out.height = std::max(1, int(h) / shrink.factor);
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
    shrink.row.assign(std::size_t(w) * 4, 0);
    shrink.sums.assign(std::size_t(out.width) * 4, 0);
    int f = shrink.factor;
    for (png_uint_32 y = 0; y < h; ++y) {
        // Rows come in sequence, so even those that are dropped must be read to get past them.
        png_read_row(png, shrink.row.data(), nullptr);
        int oy = int(y) / f;
        if (oy >= out.height) continue;  // the rows a whole block does not cover are dropped
        // Columns to the right of the last whole block are left out: a row of 1000 with a factor
        // of 3 gives 333 pixels and ignores the last column.
        for (int ox = 0; ox < out.width; ++ox) {
            const std::uint8_t* p = &shrink.row[std::size_t(ox) * f * 4];
            for (int dx = 0; dx < f; ++dx, p += 4)
                for (int c = 0; c < 4; ++c) shrink.sums[std::size_t(ox) * 4 + c] += p[c];
        }
        // The block's last row completes its sums. With a factor of 2, samples 10, 20, 30 and 41
        // give 101 / 4 = 25, rounded down; the sums then restart for the next block.
        if (int(y) % f == f - 1) {
            std::uint8_t* o = &out.rgba[std::size_t(oy) * out.width * 4];
            for (std::size_t i = 0; i < shrink.sums.size(); ++i)
                o[i] = std::uint8_t(shrink.sums[i] / unsigned(f * f));
            std::fill(shrink.sums.begin(), shrink.sums.end(), 0);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return Streamed::Done;
}

// Interlaced pictures need every pass before any row is whole; above this they are refused
// rather than decoded whole (64 MB) only to be shrunk.
constexpr std::uint64_t kMaxInterlacedPixels = 4096ull * 4096ull;

// Reads the header first, then takes one of two ways: a picture longer than kMaxPictureSide is
// streamed and shrunk, any other is read whole. A long interlaced picture of moderate size also
// ends up in the whole reader, and decode_picture shrinks it afterwards.
bool decode_png(Bytes bytes, std::uint64_t max_pixels, DecodedPicture& out, std::string* error) {
    png_image image;
    // libpng requires the structure to be zeroed apart from its version before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return fail(error, "broken PNG");
    }
    if (!size_ok(image.width, image.height, max_pixels, error)) {
        // The header read allocated state that finish_read would normally release; this path
        // leaves before it.
        png_image_free(&image);
        return false;
    }
    if (std::max(image.width, image.height) > unsigned(kMaxPictureSide)) {
        // This releases only libpng's private state; the width and height stay in the structure
        // and are used below.
        png_image_free(&image);
        PngSource source{bytes};
        PngShrink shrink;
        unsigned longest = std::max(image.width, image.height);
        // Rounded up so that the result fits. Were the limit 2048, a side of 5000 would give (5000
        // + 2047) / 2048 = 3 and shrink to 1666.
        shrink.factor = int((longest + kMaxPictureSide - 1) / kMaxPictureSide);
        shrink.out = &out;
        switch (stream_png_shrunk(source, shrink)) {
            case Streamed::Done:
                return true;
            case Streamed::Broken:
                return fail(error, "broken PNG");
            case Streamed::Interlaced:
                if (std::uint64_t(image.width) * image.height > kMaxInterlacedPixels)
                    return fail(error, "picture is too large");
                // The first read was released above, so the whole-picture reader has to start
                // again from the first byte.
                std::memset(&image, 0, sizeof image);
                image.version = PNG_IMAGE_VERSION;
                if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
                    return fail(error, "broken PNG");
                break;
        }
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    if (image.format & PNG_FORMAT_FLAG_LINEAR) {
        // libpng's 8-bit reader gets 16-bit interlaced pictures wrong; its linear 16-bit format
        // reads them right, and the conversion back to sRGB is ours.
        image.format = PNG_FORMAT_LINEAR_RGB_ALPHA;
        // PNG_IMAGE_SIZE counts bytes and depends on the format, so it is evaluated after the
        // format is set and halved for 16-bit samples.
        std::vector<std::uint16_t> linear(PNG_IMAGE_SIZE(image) / 2);
        if (!png_image_finish_read(&image, nullptr, linear.data(), 0, nullptr)) {
            png_image_free(&image);
            return fail(error, "broken PNG");
        }
        out.rgba.resize(linear.size());
        for (std::size_t i = 0; i < linear.size(); i += 4) {
            std::uint16_t a = linear[i + 3];
            // Scales 65535 to 255 with rounding: 32768 becomes 128.
            out.rgba[i + 3] = static_cast<std::uint8_t>((a * 255u + 32767u) / 65535u);
            for (int c = 0; c < 3; ++c) {
                // The linear format premultiplies: undo it, then encode as sRGB.
                double v = a ? std::min(1.0, linear[i + c] / double(a)) : 0.0;
                // The sRGB curve, applied to linear light. A sample of 16384 under an alpha of
                // 32768 gives v = 0.5 and is stored as 188.
                double srgb = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                out.rgba[i + c] = static_cast<std::uint8_t>(std::lround(srgb * 255));
            }
        }
        return true;
    }
    // Asking for plain RGBA makes libpng do the remaining conversion, including a full alpha for
    // pictures that have none.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return fail(error, "broken PNG");
    }
    return true;
}

// The manager must stay the first member: libjpeg knows only its address, and jpeg_exit casts that
// back to the whole structure.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that its error handler not return, and the default one ends the process;
// jumping hands control back to decode_jpeg.
void jpeg_exit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Drops warnings, so damage that libjpeg can recover from still yields a picture.
void jpeg_quiet(j_common_ptr, int) {}

// Only trivially destructible locals live across setjmp: a longjmp must skip no destructor.
bool decode_jpeg(Bytes bytes, std::uint64_t max_pixels, DecodedPicture& out, std::string* error) {
    jpeg_decompress_struct info;
    JpegError err;
    // Set up before the decompressor is created, because creating it can already report an error
    // through this manager.
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpeg_exit;
    err.base.emit_message = jpeg_quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return fail(error, "broken JPEG");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return fail(error, "broken JPEG");
    }
    // The header is known but the pixel buffer does not exist yet, so an oversized picture costs
    // little.
    if (!size_ok(info.image_width, info.image_height, max_pixels, error)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg-turbo converts CMYK and YCCK to nothing but CMYK: read that and convert here.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // Both output formats take four bytes a pixel, so one buffer size serves either, and CMYK can
    // be converted in place.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    // Shrunk while decoding (by up to 8) towards the largest size a picture is shown at.
    unsigned longest = std::max(info.image_width, info.image_height);
    // The scale is 1/1, 1/2, 1/4 or 1/8, and stops before the longer side would drop below the
    // limit. Were the limit 2048, a side of 5000 would halve to 2500, as 1250 is too small;
    // shrink_to_fit then does the rest.
    info.scale_num = 1;
    info.scale_denom = 1;
    while (info.scale_denom < 8 && longest / (info.scale_denom * 2) >= kMaxPictureSide)
        info.scale_denom *= 2;
    jpeg_start_decompress(&info);
    // The scaled size is used for the buffer and the loop, not the size in the header.
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    // Adobe's files (the common kind) store CMYK inverted.
    bool inverted = cmyk && info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        // libjpeg advances output_scanline as it delivers rows, so the target row is worked out
        // anew each time.
        JSAMPROW row =
            out.rgba.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
        if (!cmyk) continue;
        for (int x = 0; x < out.width; ++x) {
            std::uint8_t* p = row + x * 4;
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Now each is 255 minus the ink: the colour is its product with the black's.
            p[0] = static_cast<std::uint8_t>(c * k / 255);
            // For example, a value of 200 with a black value of 128 gives 200 * 128 / 255 = 100.
            p[1] = static_cast<std::uint8_t>(m * k / 255);
            p[2] = static_cast<std::uint8_t>(y * k / 255);
            // The fourth byte held black, already copied to k, and now becomes an opaque alpha.
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decode_webp(Bytes bytes, std::uint64_t max_pixels, DecodedPicture& out, std::string* error) {
    int w = 0, h = 0;
    // Reads only the header, so the size can be refused before memory is set aside for pixels.
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return fail(error, "broken WebP");
    if (!size_ok(w, h, max_pixels, error)) return false;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // Decodes straight into the output buffer; its size and the row length of w * 4 tell libwebp
    // where to stop.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.rgba.data(), out.rgba.size(), w * 4)) {
        return fail(error, "broken WebP");
    }
    return true;
}

// Borrowed input and the read position, which gif_read keeps within the input's size.
struct GifSource {
    Bytes bytes;
    std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* buffer, int length) {
    auto* src = static_cast<GifSource*>(gif->UserData);
    // Near the end fewer bytes are returned than asked for, which giflib takes as a failed read.
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), src->bytes.size() - src->at);
    std::memcpy(buffer, src->bytes.data() + src->at, n);
    src->at += n;
    return static_cast<int>(n);
}

// Reads records only up to the first picture: DGifSlurp would decode every frame of an
// animation, so a long one could take gigabytes even when each frame passes the pixel limit.
bool decode_gif(Bytes bytes, std::uint64_t max_pixels, DecodedPicture& out, std::string* error) {
    GifSource src{bytes, 0};
    int code = 0;
    GifFileType* gif = DGifOpen(&src, gif_read, &code);
    if (!gif) return fail(error, "broken GIF");
    // Closes the GIF on every way out from here on, early failures included.
    struct Closer {
        GifFileType* g;
        ~Closer() { DGifCloseFile(g, nullptr); }
    } closer{gif};
    // This is the size of the whole canvas. A negative side is turned into 0 first, since
    // converted to unsigned it would look enormous.
    if (!size_ok(static_cast<std::uint64_t>(std::max(gif->SWidth, 0)),
                 static_cast<std::uint64_t>(std::max(gif->SHeight, 0)), max_pixels, error)) {
        return false;
    }
    // No pixel has index -1, so nothing is transparent until a graphics control block says so.
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) return fail(error, "broken GIF");
        if (record == TERMINATE_RECORD_TYPE) return fail(error, "broken GIF");
        if (record == EXTENSION_RECORD_TYPE) {
            int kind = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &kind, &block) != GIF_OK) return fail(error, "broken GIF");
            // The first byte of a block is its length and the data follows it, hence the test for
            // 4 bytes and the block + 1 below.
            if (kind == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
                    transparent = gcb.TransparentColor;
            }
            // An extension's remaining blocks must be read before the next record can be; giflib
            // sets the pointer to null at the end.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return fail(error, "broken GIF");
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) != GIF_OK) return fail(error, "broken GIF");
        // The frame has its own size, which may exceed the canvas, so it is tested separately
        // before its raster is allocated.
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 ||
            static_cast<std::uint64_t>(d.Width) * static_cast<std::uint64_t>(d.Height) >
                max_pixels) {
            return fail(error, "picture is too large");
        }
        // A frame's own colour table takes precedence over the shared one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) return fail(error, "broken GIF");
        std::vector<GifPixelType> raster(static_cast<std::size_t>(d.Width) * d.Height);
        if (d.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 the order is 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9; each is stored directly at its final place.
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
                    if (DGifGetLine(gif, &raster[static_cast<std::size_t>(y) * d.Width], d.Width) !=
                        GIF_OK) {
                        return fail(error, "broken GIF");
                    }
                }
            }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(gif, &raster[static_cast<std::size_t>(y) * d.Width], d.Width) !=
                    GIF_OK) {
                    return fail(error, "broken GIF");
                }
            }
        }
        out.width = gif->SWidth;
        out.height = gif->SHeight;
        // The canvas starts fully transparent, so whatever the frame does not cover stays clear.
        out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
        for (int y = 0; y < d.Height; ++y) {
            int cy = d.Top + y;
            // Parts of the frame that lie outside the canvas are cut off, here by rows and below
            // by columns.
            if (cy < 0 || cy >= out.height) continue;
            for (int x = 0; x < d.Width; ++x) {
                int cx = d.Left + x;
                if (cx < 0 || cx >= out.width) continue;
                int index = raster[static_cast<std::size_t>(y) * d.Width + x];
                // The transparent index, and indices beyond the colour table, leave the pixel
                // clear.
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                std::uint8_t* px = &out.rgba[(static_cast<std::size_t>(cy) * out.width + cx) * 4];
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        }
        return true;
    }
}

constexpr auto le32 = &base::load_le<std::uint32_t>;
constexpr auto le16 = &base::load_le<std::uint16_t>;

// Uncompressed BMP: 24 and 32 bits per pixel (BI_RGB, or BI_BITFIELDS with the usual masks) and
// 8-bit palettes; rows bottom-up or top-down.
bool decode_bmp(Bytes b, std::uint64_t max_pixels, DecodedPicture& out, std::string* error) {
    // 14 bytes of file header plus the 40-byte information header: the fixed fields read below all
    // lie within these 54 bytes.
    if (b.size() < 54) return fail(error, "broken BMP");
    std::uint32_t data_at = le32(b, 10);
    std::uint32_t header = le32(b, 14);
    // Added in 64 bits, because a header size near 2^32 would wrap around and pass.
    if (header < 40 || 14 + static_cast<std::uint64_t>(header) > b.size())
        return fail(error, "broken BMP");
    auto w = static_cast<std::int32_t>(le32(b, 18));
    auto h = static_cast<std::int32_t>(le32(b, 22));
    std::uint16_t bpp = le16(b, 28);
    std::uint32_t compression = le32(b, 30);
    bool top_down = h < 0;
    // A negative height marks rows stored from the top. It is widened before negation, as the
    // smallest 32-bit value has no positive counterpart.
    std::uint64_t height = top_down ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(h))
                                    : static_cast<std::uint64_t>(h);
    if (w <= 0) return fail(error, "broken BMP");
    if (!size_ok(static_cast<std::uint64_t>(w), height, max_pixels, error)) return false;
    if (!(compression == 0 || (compression == 3 && bpp == 32)))
        return fail(error, "unsupported BMP");
    if (bpp != 24 && bpp != 32 && bpp != 8) return fail(error, "unsupported BMP");
    // Stored rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits need 9 bytes and take
    // (72 + 31) / 32 * 4 = 12.
    std::uint64_t row = ((static_cast<std::uint64_t>(w) * bpp + 31) / 32) * 4;
    // The offset is tested first so that the subtraction cannot wrap. size_ok has already bounded
    // both sides, which keeps row * height well inside 64 bits.
    if (data_at > b.size() || row * height > b.size() - data_at) return fail(error, "broken BMP");
    std::vector<std::array<std::uint8_t, 3>> palette;
    if (bpp == 8) {
        std::uint32_t colors = le32(b, 46);
        // In a BMP header, 0 stands for the full palette of 256 colours; larger counts are cut to
        // what an 8-bit index can reach.
        if (colors == 0 || colors > 256) colors = 256;
        std::size_t at = 14 + header;
        // The palette must end before the pixel data, whose start is already known to lie within
        // the file, so the reads below do too.
        if (at + colors * 4ull > data_at) return fail(error, "broken BMP");
        for (std::uint32_t i = 0; i < colors; ++i) {
            // Entries are stored as blue, green, red and an unused byte; they are kept here as
            // red, green, blue.
            palette.push_back({b[at + i * 4 + 2], b[at + i * 4 + 1], b[at + i * 4]});
        }
    }
    bool has_alpha = false;
    out.width = w;
    out.height = static_cast<int>(height);
    out.rgba.resize(static_cast<std::size_t>(w) * height * 4);
    for (std::uint64_t y = 0; y < height; ++y) {
        // In the usual bottom-up order the first stored row is the lowest: with a height of 3,
        // output row 0 comes from stored row 2.
        std::uint64_t src_row = top_down ? y : height - 1 - y;
        const std::uint8_t* in = b.data() + data_at + src_row * row;
        std::uint8_t* px = &out.rgba[y * static_cast<std::uint64_t>(w) * 4];
        for (std::int32_t x = 0; x < w; ++x, px += 4) {
            if (bpp == 8) {
                std::uint8_t index = in[x];
                // A palette may hold fewer than 256 colours, so an index can point past it; that
                // fails the whole picture.
                if (index >= palette.size()) return fail(error, "broken BMP");
                px[0] = palette[index][0];
                px[1] = palette[index][1];
                px[2] = palette[index][2];
                px[3] = 255;
            } else {
                const std::uint8_t* p = in + static_cast<std::size_t>(x) * (bpp / 8);
                px[0] = p[2];
                px[1] = p[1];
                px[2] = p[0];
                px[3] = bpp == 32 ? p[3] : 255;
                // One nonzero fourth byte is enough to take that byte as real alpha throughout the
                // picture.
                if (bpp == 32 && p[3] != 0) has_alpha = true;
            }
        }
    }
    // Many 32-bit BMPs leave the fourth byte zero: treat such a picture as opaque.
    if (bpp == 32 && !has_alpha) {
        for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    }
    return true;
}

// A picture over kMaxPictureSide on its longer side, averaged down to fit it: no card shows
// more, and a decoded picture costs four bytes a pixel for as long as it is kept.
DecodedPicture shrink_to_fit(DecodedPicture in) {
    int longest = std::max(in.width, in.height);
    // A picture that already fits is passed through without copying its pixels.
    if (longest <= kMaxPictureSide) return in;
    // Rounded up, as in decode_png, so that the longer side ends at or below the limit.
    int factor = (longest + kMaxPictureSide - 1) / kMaxPictureSide;
    DecodedPicture out;
    out.width = std::max(1, in.width / factor);
    out.height = std::max(1, in.height / factor);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Each output pixel is the plain average of a factor by factor block, rounded down,
            // with alpha averaged like the colours. Columns and rows past the last whole block are
            // not used: 1001 columns with a factor of 2 give 500.
            unsigned sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < factor; ++dy) {
                const std::uint8_t* p =
                    &in.rgba[(static_cast<std::size_t>(y * factor + dy) * in.width + x * factor) *
                             4];
                for (int dx = 0; dx < factor; ++dx, p += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
            }
            std::uint8_t* o = &out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4];
            for (int c = 0; c < 4; ++c)
                o[c] = static_cast<std::uint8_t>(sum[c] / unsigned(factor * factor));
        }
    }
    return out;
}

}  // namespace

// Picks the decoder by the leading bytes alone and brings its result down to the size that is
// kept. On failure it returns nothing, and the reason goes to error if that is not null.
std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes,
                                             std::uint64_t max_pixels, std::string* error) {
    DecodedPicture out;
    bool ok = false;
    if (starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a})) {
        ok = decode_png(bytes, max_pixels, out, error);
    } else if (starts_with(bytes, {0xff, 0xd8, 0xff})) {
        ok = decode_jpeg(bytes, max_pixels, out, error);
    } else if (starts_with(bytes, {'R', 'I', 'F', 'F'}) &&
               starts_with(bytes, {'W', 'E', 'B', 'P'}, 8)) {
        // RIFF also opens other kinds of file, such as WAV, so the tag at byte 8 has to match as
        // well.
        ok = decode_webp(bytes, max_pixels, out, error);
    } else if (starts_with(bytes, {'G', 'I', 'F', '8'})) {
        ok = decode_gif(bytes, max_pixels, out, error);
    } else if (starts_with(bytes, {'B', 'M'})) {
        ok = decode_bmp(bytes, max_pixels, out, error);
    } else {
        fail(error, "unknown picture format");
    }
    // A decoder may have filled part of the picture before failing; that part is discarded.
    if (!ok) return std::nullopt;
    // A PNG that was shrunk while streaming already fits and passes through unchanged.
    return shrink_to_fit(std::move(out));
}

}  // namespace pelk_ui::image_store
