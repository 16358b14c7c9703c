/*
 * Checks image header sniffing against samples built in memory. Real encoders produce the PNG,
 * JPEG and WebP samples, while the GIF and BMP helpers write just enough header by hand. One test
 * compares format and size for whole, cut and malformed inputs; the other sniffs growing prefixes
 * of each sample, so that a read past the end can be caught.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstdio>
#include <cstring>

#include "vesk/blobstore.hpp"

namespace {

using vesk::blobstore::Bytes;
using vesk::blobstore::ImageFormat;
using vesk::blobstore::Sniffed;

Bytes png_bytes(int w, int h) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    Bytes out;
    // cairo may deliver the file in several pieces, so the callback appends each one. It captures
    // nothing, because it must convert to a C function pointer, and reaches the output through the
    // closure argument.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<Bytes*>(closure);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(surface);
    return out;
}

Bytes jpeg_bytes(int w, int h, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself and leaves freeing it to the caller.
    // The pointer and size are final only after jpeg_finish_compress, so the copy is made after
    // that.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // This has to follow jpeg_set_defaults and precede the start of compression. It changes the
    // frame marker from 0xc0 to 0xc2, and sniff must accept both.
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3, 128);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes webp_bytes(int w, int h, bool lossless) {
    // The fill value also sets alpha to 200, so the pixels are translucent and the lossy encoder
    // writes an extended VP8X file, with the size taken from its canvas fields.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 200);
    std::uint8_t* output = nullptr;
    std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &output)
                                : WebPEncodeRGBA(rgba.data(), w, h, w * 4, 80, &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

Bytes gif_bytes(int w, int h) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    // Sizes are stored low byte first: a width of 640 (0x0280) becomes 80 02.
    out.push_back(static_cast<std::uint8_t>(w & 0xff));
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(h & 0xff));
    out.push_back(static_cast<std::uint8_t>(h >> 8));
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x3b});
    return out;
}

Bytes bmp_bytes(std::int32_t w, std::int32_t h) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header. Only the fields that
    // sniff reads are filled in, and there are no pixels.
    Bytes out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    // A negative height keeps its two's complement bits: -80 is written as 0xffffffb0, which sniff
    // turns back into -80 and then 80.
    put32(22, static_cast<std::uint32_t>(h));
    return out;
}

Bytes truncated(Bytes b, std::size_t n) {
    // Without the minimum, a large n would make the vector grow and pad it with zeros.
    b.resize(std::min(n, b.size()));
    return b;
}

TEST(blobstore_Sniff, ReadsTheSizeOfEachFormatFromItsHeader) {
    struct Row {
        const char* name;
        Bytes bytes;
        Sniffed want;
    };
    // Once the format is recognised it is kept even if the size cannot be read, and then both
    // dimensions are 0; unrecognised input gives a default Sniffed. In the 28-byte WebP the size
    // bits are 0x4001: the low 14 bits hold 1 and the next 14 hold 1, each plus one, so 2 by 2.
    const Row rows[] = {
        {"png", png_bytes(37, 21), {ImageFormat::Png, 37, 21}},
        {"baseline jpeg", jpeg_bytes(64, 48, false), {ImageFormat::Jpeg, 64, 48}},
        {"progressive jpeg", jpeg_bytes(17, 300, true), {ImageFormat::Jpeg, 17, 300}},
        {"lossy webp", webp_bytes(33, 12, false), {ImageFormat::WebP, 33, 12}},
        {"lossless webp", webp_bytes(5, 9, true), {ImageFormat::WebP, 5, 9}},
        {"gif", gif_bytes(640, 2), {ImageFormat::Gif, 640, 2}},
        {"bmp bottom up", bmp_bytes(120, 80), {ImageFormat::Bmp, 120, 80}},
        {"bmp top down", bmp_bytes(120, -80), {ImageFormat::Bmp, 120, 80}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, {}},
        {"empty", Bytes{}, {}},
        {"png cut inside its header", truncated(png_bytes(10, 10), 20), {ImageFormat::Png, 0, 0}},
        {"jpeg cut before its frame",
         truncated(jpeg_bytes(10, 10, false), 6),
         {ImageFormat::Jpeg, 0, 0}},
        {"webp cut", truncated(webp_bytes(10, 10, false), 20), {ImageFormat::WebP, 0, 0}},
        {"gif of zero width", gif_bytes(0, 5), {ImageFormat::Gif, 0, 0}},
        {"bmp of negative width", bmp_bytes(-4, 4), {ImageFormat::Bmp, 0, 0}},
        // The smallest lossless WebP: RIFF, a VP8L head, signature and size bits, 3 bytes of data.
        {"28-byte lossless webp",
         Bytes{'R', 'I', 'F', 'F', 20, 0, 0,    0, 'W',  'E', 'B', 'P', 'V', 'P',
               '8', 'L', 8,   0,   0,  0, 0x2f, 1, 0x40, 0,   0,   0,   0,   0},
         {ImageFormat::WebP, 2, 2}},
        {"jpeg with junk after its first segment",
         [] {
             Bytes b = jpeg_bytes(21, 13, false);
             // The segment length counts its own two bytes but not the marker, so a length of 16
             // ends at 4 + 16 = 20. The junk inserted there has no 0xff, which makes sniff step
             // over it byte by byte to the next marker.
             std::size_t app0_end = 4 + ((b[4] << 8) | b[5]);
             b.insert(b.begin() + long(app0_end), {0x00, 0x13, 0x37});
             return b;
         }(),
         {ImageFormat::Jpeg, 21, 13}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(vesk::blobstore::sniff(row.bytes), row.want);
    }
}

TEST(blobstore_Sniff, EveryPrefixOfARealImageIsReadWithinBounds) {
    // Run under AddressSanitizer: no prefix may read past its end.
    for (const Bytes& image : {png_bytes(3, 4), jpeg_bytes(3, 4, false), webp_bytes(3, 4, false),
                               webp_bytes(3, 4, true), gif_bytes(3, 4), bmp_bytes(3, 4)}) {
        for (std::size_t n = 0; n <= image.size() && n < 400; ++n) {
            Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
            // Spare capacity after the prefix could hide a read past its end from
            // AddressSanitizer.
            prefix.shrink_to_fit();
            auto sniffed = vesk::blobstore::sniff(prefix);
            // A prefix may give the full size or none, but not a single zero dimension.
            EXPECT_TRUE((sniffed.width == 0) == (sniffed.height == 0));
        }
    }
}

}  // namespace
