#pragma once
// Screenshot checks: a written shot is decoded and looked at in a few places whose colour the
// layout fixes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pelk_ui/theme.hpp"
#include "test_support/png.hpp"

namespace chat_test {

inline std::array<std::uint8_t, 3> rgb8(const pelk_ui::Color& c) {
    auto channel = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
    return {channel(c.r), channel(c.g), channel(c.b)};
}

struct KnownPixel {
    std::uint32_t x, y;
    pelk_ui::Color pelk_ui::theme::Theme::*colour;
};

// The shot has its size and, at a few places the layout fixes, the theme's colours: a blank
// or garbled picture fails.
inline void expect_shot(const std::filesystem::path& path, std::uint32_t width,
                        std::uint32_t height, const std::vector<KnownPixel>& known) {
    auto picture = test_support::read_png(path);
    ASSERT_TRUE(picture.has_value()) << path;
    EXPECT_EQ(picture->width, width);
    EXPECT_EQ(picture->height, height);
    if (picture->width != width || picture->height != height) return;
    auto theme = pelk_ui::theme::Theme::dark(1.0f);
    for (const auto& pixel : known) {
        SCOPED_TRACE(std::to_string(pixel.x) + "," + std::to_string(pixel.y));
        EXPECT_TRUE(picture->near(pixel.x, pixel.y, rgb8(theme.*pixel.colour)));
    }
}

}  // namespace chat_test
