#pragma once
// A decoded picture ready to paint: premultiplied ARGB32 in native byte order (cairo's layout),
// immutable once built and shared between the image store, the caller and the scene.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pelk_ui::surface {

struct PaintImage {
    std::uint64_t id = 0;  // fresh per image, so a new video picture is a new image
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::vector<std::uint8_t> pixels;

    // Converts straight-alpha RGBA rows (stride = width * 4 when 0). Null when the sizes do not
    // match the bytes or are not positive.
    static std::shared_ptr<const PaintImage> from_rgba(int width, int height,
                                                       std::span<const std::uint8_t> rgba,
                                                       int rgba_stride = 0);
};

using ImageHandle = std::shared_ptr<const PaintImage>;

// The next image id of the process (never 0).
std::uint64_t next_image_id();

}  // namespace pelk_ui::surface
