#pragma once
// Pictures as the call-stream library hands them in and out: straight-alpha RGBA rows for the
// capture and the painters, planar I420 for the codec. Both conversions honour row strides, so
// padded decoder planes and padded paint buffers convert without a copy first.

#include <cstdint>
#include <span>
#include <vector>

namespace pelk_callstream {

// Straight-alpha RGBA, 4 bytes per pixel, `stride` bytes per row (at least width * 4).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> pixels;  // stride * height bytes

    bool operator==(const RgbaImage&) const = default;
};

// I420 (BT.601, limited range): a full-size luma plane and two half-size chroma planes
// ((width + 1) / 2 by (height + 1) / 2), each plane tightly packed.
struct I420Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;

    std::uint32_t chroma_width() const { return (width + 1) / 2; }
    std::uint32_t chroma_height() const { return (height + 1) / 2; }
    bool operator==(const I420Image&) const = default;
};

// A borrowed I420 picture with arbitrary plane strides (what the decoder produces).
struct I420View {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* y = nullptr;
    const std::uint8_t* u = nullptr;
    const std::uint8_t* v = nullptr;
    std::uint32_t y_stride = 0;
    std::uint32_t uv_stride = 0;
};

// Converts `rgba` (width by height, `stride` bytes per row; 0 means width * 4) into `out`,
// reusing its storage. False when the bytes are too few for the sizes given.
bool rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t stride, I420Image& out);

// Converts an I420 picture into tightly packed opaque RGBA (stride = width * 4).
RgbaImage i420_to_rgba(const I420View& picture);
void i420_to_rgba(const I420View& picture, RgbaImage& out);

I420View view_of(const I420Image& picture);

}  // namespace pelk_callstream
