#pragma once
// Synthetic pictures for the codec tests: smooth gradients with a moving block, so motion and
// detail are both present and the expected quality is predictable.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace callstream_test {

inline std::vector<std::uint8_t> moving_picture(std::uint32_t width, std::uint32_t height,
                                                std::uint32_t frame) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    const std::uint32_t bx = (frame * 7) % (width > 64 ? width - 64 : 1);
    const std::uint32_t by = (frame * 3) % (height > 64 ? height - 64 : 1);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            const bool block = x >= bx && x < bx + 64 && y >= by && y < by + 64;
            p[0] = block ? 230 : static_cast<std::uint8_t>((x * 255) / width);
            p[1] = block ? 40 : static_cast<std::uint8_t>((y * 255) / height);
            p[2] =
                block
                    ? 60
                    : static_cast<std::uint8_t>(128 + 100 * std::sin((x + y + 4.0 * frame) / 40.0));
            p[3] = 255;
        }
    }
    return rgba;
}

inline std::vector<std::uint8_t> noise_picture(std::uint32_t width, std::uint32_t height,
                                               std::uint32_t seed) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::uint32_t r = rng();
        rgba[i] = static_cast<std::uint8_t>(r);
        rgba[i + 1] = static_cast<std::uint8_t>(r >> 8);
        rgba[i + 2] = static_cast<std::uint8_t>(r >> 16);
        rgba[i + 3] = 255;
    }
    return rgba;
}

// PSNR over the R, G and B channels of two pictures of the same size; `b_stride` may be padded.
inline double psnr_rgb(const std::vector<std::uint8_t>& a, const std::uint8_t* b,
                       std::uint32_t width, std::uint32_t height, std::uint32_t b_stride) {
    double sum = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[(std::size_t{y} * width + x) * 4 + c]) -
                                 double(b[std::size_t{y} * b_stride + x * 4 + c]);
                sum += d * d;
            }
        }
    }
    const double mse = sum / (double(width) * height * 3);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// NAL unit types of an Annex B byte stream, in order.
inline std::vector<int> nal_types(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            types.push_back(bytes[i + 3] & 0x1f);
            i += 2;
        }
    }
    return types;
}

}  // namespace callstream_test
