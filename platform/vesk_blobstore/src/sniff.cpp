#include <cstring>

#include "base/byte_order.hpp"
#include "vesk/blobstore.hpp"

namespace vesk::blobstore {
namespace {

using Span = std::span<const std::uint8_t>;

bool starts_with(Span b, const char* magic, std::size_t at = 0) {
    std::size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

constexpr auto be16 = &base::load_be<std::uint16_t>;
constexpr auto be32 = &base::load_be<std::uint32_t>;
constexpr auto le16 = &base::load_le<std::uint16_t>;
constexpr auto le32 = &base::load_le<std::uint32_t>;
// Lossless WebP packs its dimensions in three bytes.
std::uint32_t le24(Span b, std::size_t i) {
    return b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);
}

Sniffed sized(ImageFormat format, std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return {format, 0, 0};
    return {format, w, h};
}

Sniffed png(Span b) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    if (b.size() < 24 || !starts_with(b, "IHDR", 12)) return {ImageFormat::Png, 0, 0};
    return sized(ImageFormat::Png, be32(b, 16), be32(b, 20));
}

Sniffed jpeg(Span b) {
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (b[i] != 0xff) {
            // Bytes between segments: the decoder skips them to the next marker, and so do we.
            ++i;
            continue;
        }
        std::uint8_t marker = b[i + 1];
        if (marker == 0xff) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            i += 2;  // markers without a length
            continue;
        }
        if (marker == 0xd9 || marker == 0xda) break;  // end of image, start of scan
        std::uint32_t length = be16(b, i + 2);
        if (length < 2) break;
        bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (i + 9 > b.size()) break;
            return sized(ImageFormat::Jpeg, be16(b, i + 7), be16(b, i + 5));
        }
        i += 2 + length;
    }
    return {ImageFormat::Jpeg, 0, 0};
}

Sniffed gif(Span b) {
    if (b.size() < 10) return {ImageFormat::Gif, 0, 0};
    return sized(ImageFormat::Gif, le16(b, 6), le16(b, 8));
}

Sniffed webp(Span b) {
    // RIFF header (12 bytes), then the first chunk: its head (8 bytes) and what each kind needs.
    if (starts_with(b, "VP8 ", 12)) {
        if (b.size() < 30) return {ImageFormat::WebP, 0, 0};
        // Lossy: a 3-byte frame tag, the start code 9d 01 2a, then 14-bit width and height.
        if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return {ImageFormat::WebP, 0, 0};
        return sized(ImageFormat::WebP, le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff);
    }
    if (starts_with(b, "VP8L", 12)) {
        // Lossless: signature 0x2f, then 14 bits of width - 1 and 14 bits of height - 1.
        if (b.size() < 25 || b[20] != 0x2f) return {ImageFormat::WebP, 0, 0};
        std::uint32_t bits = le32(b, 21);
        return sized(ImageFormat::WebP, (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
    }
    if (starts_with(b, "VP8X", 12)) {
        if (b.size() < 30) return {ImageFormat::WebP, 0, 0};
        // Extended: flags (4 bytes), then 24-bit canvas width - 1 and height - 1.
        return sized(ImageFormat::WebP, le24(b, 24) + 1, le24(b, 27) + 1);
    }
    return {ImageFormat::WebP, 0, 0};
}

Sniffed bmp(Span b) {
    if (b.size() < 18) return {ImageFormat::Bmp, 0, 0};
    std::uint32_t header = le32(b, 14);
    if (header == 12) {  // OS/2 core header: 16-bit sizes
        if (b.size() < 22) return {ImageFormat::Bmp, 0, 0};
        return sized(ImageFormat::Bmp, le16(b, 18), le16(b, 20));
    }
    if (header < 40 || b.size() < 26) return {ImageFormat::Bmp, 0, 0};
    auto width = static_cast<std::int32_t>(le32(b, 18));
    auto height = static_cast<std::int32_t>(le32(b, 22));  // negative: rows stored top down
    if (width <= 0 || height == 0 || height == INT32_MIN) return {ImageFormat::Bmp, 0, 0};
    return sized(ImageFormat::Bmp, static_cast<std::uint32_t>(width),
                 static_cast<std::uint32_t>(height < 0 ? -height : height));
}

}  // namespace

Sniffed sniff(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return png(bytes);
    if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
        return jpeg(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return gif(bytes);
    if (starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8)) return webp(bytes);
    if (starts_with(bytes, "BM")) return bmp(bytes);
    return {};
}

}  // namespace vesk::blobstore
