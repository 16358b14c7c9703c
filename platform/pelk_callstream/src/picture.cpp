#include "pelk_callstream/picture.hpp"

#include <algorithm>

namespace pelk_callstream {
namespace {

// BT.601 limited-range coefficients in 8.8 fixed point: what H.264 decoders assume when the
// stream carries no colour description.
inline std::uint8_t luma(int r, int g, int b) {
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline std::uint8_t chroma_u(int r, int g, int b) {
    return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t chroma_v(int r, int g, int b) {
    return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}
inline std::uint8_t clamp_byte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

bool rgba_to_i420(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                  std::uint32_t stride, I420Image& out) {
    if (stride == 0) stride = width * 4;
    if (width == 0 || height == 0 || stride < width * 4) return false;
    const std::size_t needed = std::size_t{stride} * (height - 1) + std::size_t{width} * 4;
    if (rgba.size() < needed) return false;

    out.width = width;
    out.height = height;
    const std::uint32_t cw = out.chroma_width();
    const std::uint32_t ch = out.chroma_height();
    out.y.resize(std::size_t{width} * height);
    out.u.resize(std::size_t{cw} * ch);
    out.v.resize(std::size_t{cw} * ch);

    const std::uint8_t* src = rgba.data();
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* line = src + std::size_t{row} * stride;
        std::uint8_t* y = out.y.data() + std::size_t{row} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            y[x] = luma(line[4 * x], line[4 * x + 1], line[4 * x + 2]);
        }
    }
    // Chroma from the average of each 2x2 block (edge blocks of odd sizes repeat their pixels).
    for (std::uint32_t cy = 0; cy < ch; ++cy) {
        const std::uint32_t r0 = 2 * cy;
        const std::uint32_t r1 = std::min(r0 + 1, height - 1);
        const std::uint8_t* a = src + std::size_t{r0} * stride;
        const std::uint8_t* b = src + std::size_t{r1} * stride;
        std::uint8_t* u = out.u.data() + std::size_t{cy} * cw;
        std::uint8_t* v = out.v.data() + std::size_t{cy} * cw;
        for (std::uint32_t cx = 0; cx < cw; ++cx) {
            const std::uint32_t x0 = 4 * (2 * cx);
            const std::uint32_t x1 = 4 * std::min(2 * cx + 1, width - 1);
            const int r = (a[x0] + a[x1] + b[x0] + b[x1] + 2) >> 2;
            const int g = (a[x0 + 1] + a[x1 + 1] + b[x0 + 1] + b[x1 + 1] + 2) >> 2;
            const int bl = (a[x0 + 2] + a[x1 + 2] + b[x0 + 2] + b[x1 + 2] + 2) >> 2;
            u[cx] = chroma_u(r, g, bl);
            v[cx] = chroma_v(r, g, bl);
        }
    }
    return true;
}

void i420_to_rgba(const I420View& picture, RgbaImage& out) {
    out.width = picture.width;
    out.height = picture.height;
    out.stride = picture.width * 4;
    out.pixels.resize(std::size_t{out.stride} * picture.height);
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        const std::uint8_t* y = picture.y + std::size_t{row} * picture.y_stride;
        const std::uint8_t* u = picture.u + std::size_t{row / 2} * picture.uv_stride;
        const std::uint8_t* v = picture.v + std::size_t{row / 2} * picture.uv_stride;
        std::uint8_t* dst = out.pixels.data() + std::size_t{row} * out.stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const int c = 298 * (y[x] - 16) + 128;
            const int d = u[x / 2] - 128;
            const int e = v[x / 2] - 128;
            dst[4 * x] = clamp_byte((c + 409 * e) >> 8);
            dst[4 * x + 1] = clamp_byte((c - 100 * d - 208 * e) >> 8);
            dst[4 * x + 2] = clamp_byte((c + 516 * d) >> 8);
            dst[4 * x + 3] = 255;
        }
    }
}

RgbaImage i420_to_rgba(const I420View& picture) {
    RgbaImage out;
    i420_to_rgba(picture, out);
    return out;
}

I420View view_of(const I420Image& picture) {
    return I420View{picture.width,     picture.height,        picture.y.data(),
                    picture.u.data(),  picture.v.data(),      picture.width,
                    picture.chroma_width()};
}

}  // namespace pelk_callstream
