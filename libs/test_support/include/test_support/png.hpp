#pragma once
// Reads a PNG a test wrote back into pixels, so a screenshot test can look at what it drew
// (a blank or wrongly drawn picture of the right size must fail). Link pelk_test_png.

#include <png.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace test_support {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<std::uint8_t, 3> rgb_at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    // Each channel within one step of 8-bit rounding of `expected`.
    bool near(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 3> expected) const {
        auto got = rgb_at(x, y);
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(got[i]) - int(expected[i])) > 1) return false;
        }
        return true;
    }
};

inline std::optional<Picture> read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture picture{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

}  // namespace test_support
