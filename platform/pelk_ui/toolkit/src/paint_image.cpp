/*
 * Turns RGBA bytes with straight alpha into an image in cairo's ARGB32 layout, with premultiplied
 * colour and a fresh id. Bad sizes or too short a buffer give null before anything is allocated.
 */
#include "pelk_ui/paint_image.hpp"

#include <cairo.h>

#include <atomic>
#include <cstring>

namespace pelk_ui::surface {

std::uint64_t next_image_id() {
    // Ids start at 1, and the atomic counter lets several threads create images at once.
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

std::shared_ptr<const PaintImage> PaintImage::from_rgba(int width, int height,
                                                        std::span<const std::uint8_t> rgba,
                                                        int rgba_stride) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768) return nullptr;
    std::size_t row = static_cast<std::size_t>(rgba_stride > 0 ? rgba_stride : width * 4);
    if (row < static_cast<std::size_t>(width) * 4) return nullptr;
    // The last row needs no padding: width 10, height 3 and stride 48 need 48 * 2 + 40 = 136
    // bytes.
    if (rgba.size() < row * (height - 1) + static_cast<std::size_t>(width) * 4) return nullptr;
    auto image = std::make_shared<PaintImage>();
    image->id = next_image_id();
    image->width = width;
    image->height = height;
    image->stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    image->pixels.resize(static_cast<std::size_t>(image->stride) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgba.data() + row * y;
        auto* out = reinterpret_cast<std::uint32_t*>(image->pixels.data() +
                                                     static_cast<std::size_t>(image->stride) * y);
        for (int x = 0; x < width; ++x, in += 4) {
            std::uint32_t a = in[3];
            // Premultiplied with rounding: (c * a + 127) / 255.
            std::uint32_t r = (in[0] * a + 127) / 255;
            // For c = 200 and a = 128, 25727 / 255 gives 100. No result exceeds a, as
            // premultiplied pixels require.
            std::uint32_t g = (in[1] * a + 127) / 255;
            std::uint32_t b = (in[2] * a + 127) / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

}  // namespace pelk_ui::surface
