/*
 * Converts between packed RGBA and planar I420 with integer BT.601 arithmetic. The forward
 * direction checks its input, sizes the output planes and averages each 2x2 block into one chroma
 * pair; the reverse spreads that pair over the block again. Alpha is dropped on the way in and set
 * to opaque on the way out. Images own their planes, while a view merely points at them and can
 * carry wider strides.
 */
#include "pelk_callstream/picture.hpp"

#include <algorithm>

namespace pelk_callstream {
namespace {

// BT.601 limited-range coefficients in 8.8 fixed point: what H.264 decoders assume when the
// stream carries no colour description.
inline std::uint8_t luma(int r, int g, int b) {
    // Adding 128 before the shift rounds to nearest. White gives (220 * 255 + 128) >> 8 = 219,
    // plus 16 is 235; black gives 16.
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
inline std::uint8_t chroma_u(int r, int g, int b) {
    // The three weights sum to zero, so any grey lands on 128. Pure blue gives (112 * 255 + 128)
    // >> 8 = 112, hence 240. Negative sums rely on an arithmetic right shift.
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
    // The last row may end without its padding: 4x4 with a stride of 20 needs 3 * 20 + 16 = 76
    // bytes. All checks come before the first write, so a refused call leaves the output as it
    // was.
    const std::size_t needed = std::size_t{stride} * (height - 1) + std::size_t{width} * 4;
    if (rgba.size() < needed) return false;

    out.width = width;
    out.height = height;
    const std::uint32_t cw = out.chroma_width();
    const std::uint32_t ch = out.chroma_height();
    out.y.resize(std::size_t{width} * height);
    out.u.resize(std::size_t{cw} * ch);
    out.v.resize(std::size_t{cw} * ch);

    // Two rows at a time: each 2x2 block gives four luma samples and one chroma pair from
    // its average; an odd last row or column repeats its edge pixels.
    const std::uint8_t* src = rgba.data();
    for (std::uint32_t cy = 0; cy < ch; ++cy) {
        const std::uint32_t r0 = 2 * cy;
        const bool has_second_row = r0 + 1 < height;
        const std::uint8_t* a = src + std::size_t{r0} * stride;
        // For an unpaired last row, b points at the same row as a, so the averages below count it
        // twice, and yb stays null so no luma is written past the plane.
        const std::uint8_t* b = has_second_row ? a + stride : a;
        std::uint8_t* ya = out.y.data() + std::size_t{r0} * width;
        std::uint8_t* yb = has_second_row ? ya + width : nullptr;
        std::uint8_t* u = out.u.data() + std::size_t{cy} * cw;
        std::uint8_t* v = out.v.data() + std::size_t{cy} * cw;
        const std::uint32_t pairs = width / 2;
        for (std::uint32_t cx = 0; cx < pairs; ++cx) {
            const std::uint8_t* p = a + 8 * cx;
            const std::uint8_t* q = b + 8 * cx;
            ya[2 * cx] = luma(p[0], p[1], p[2]);
            ya[2 * cx + 1] = luma(p[4], p[5], p[6]);
            if (yb != nullptr) {
                yb[2 * cx] = luma(q[0], q[1], q[2]);
                yb[2 * cx + 1] = luma(q[4], q[5], q[6]);
            }
            // Adding 2 rounds the average of four: 10, 11, 11, 11 sums to 43, and 45 >> 2 is 11.
            const int r = (p[0] + p[4] + q[0] + q[4] + 2) >> 2;
            const int g = (p[1] + p[5] + q[1] + q[5] + 2) >> 2;
            const int bl = (p[2] + p[6] + q[2] + q[6] + 2) >> 2;
            u[cx] = chroma_u(r, g, bl);
            v[cx] = chroma_v(r, g, bl);
        }
        // An odd last column has one pixel per row, so only two samples are averaged. In the
        // corner of an odd-by-odd picture both are the same pixel and its value comes through
        // unchanged.
        if (width % 2 != 0) {
            const std::uint32_t x = width - 1;
            const std::uint8_t* p = a + 4 * x;
            const std::uint8_t* q = b + 4 * x;
            ya[x] = luma(p[0], p[1], p[2]);
            if (yb != nullptr) yb[x] = luma(q[0], q[1], q[2]);
            const int r = (p[0] + q[0] + 1) >> 1;
            const int g = (p[1] + q[1] + 1) >> 1;
            const int bl = (p[2] + q[2] + 1) >> 1;
            u[pairs] = chroma_u(r, g, bl);
            v[pairs] = chroma_v(r, g, bl);
        }
    }
    return true;
}

// The view is not checked: its planes must cover the stated size and strides, with chroma sides
// rounded up for odd pictures.
void i420_to_rgba(const I420View& picture, RgbaImage& out) {
    out.width = picture.width;
    out.height = picture.height;
    out.stride = picture.width * 4;
    out.pixels.resize(std::size_t{out.stride} * picture.height);
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        const std::uint8_t* y = picture.y + std::size_t{row} * picture.y_stride;
        // Halving the row index gives two luma rows the same chroma row, matching the 2x2
        // averaging above.
        const std::uint8_t* u = picture.u + std::size_t{row / 2} * picture.uv_stride;
        const std::uint8_t* v = picture.v + std::size_t{row / 2} * picture.uv_stride;
        std::uint8_t* dst = out.pixels.data() + std::size_t{row} * out.stride;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // The chroma terms are shared by the two pixels of a pair.
            const int d = u[x >> 1] - 128;
            const int e = v[x >> 1] - 128;
            const int red = 409 * e;
            const int green = -100 * d - 208 * e;
            const int blue = 516 * d;
            // Expands limited-range luma and adds the rounding term: 235 gives 298 * 219 + 128 =
            // 65,390, which shifts down to 255, and 16 gives 0.
            const int c = 298 * (y[x] - 16) + 128;
            std::uint8_t* px = dst + 4 * x;
            // Combinations of luma and chroma can fall outside 0 to 255; without the clamp they
            // would wrap to a wrong colour.
            px[0] = clamp_byte((c + red) >> 8);
            px[1] = clamp_byte((c + green) >> 8);
            px[2] = clamp_byte((c + blue) >> 8);
            px[3] = 255;
        }
    }
}

RgbaImage i420_to_rgba(const I420View& picture) {
    RgbaImage out;
    i420_to_rgba(picture, out);
    return out;
}

// The view borrows the image's planes, so the image must outlive it and must not be resized
// meanwhile.
I420View view_of(const I420Image& picture) {
    return I420View{picture.width,    picture.height, picture.y.data(),      picture.u.data(),
                    picture.v.data(), picture.width,  picture.chroma_width()};
}

}  // namespace pelk_callstream
