// A steady-state frame: 1280 by 800, 300 rectangles and 200 text runs of about 55 characters,
// some with emoji.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

using namespace pelk_ui;

namespace {

// Times repeated software painting of one fixed scene and prints the median frame time in
// milliseconds. The strings are built once, then each pass of the loop in main wraps the same
// pixel buffer in a new scene and has frame() paint it, sharing one renderer and theme across
// passes.
std::vector<std::string> sample_texts() {
    const char* words[] = {"meeting",  "release", "notes",  "coffee", "tomorrow",
                           "pipeline", "design",  "review", "👍",      "build",
                           "window",   "🎉",       "thread", "ok"};
    std::vector<std::string> texts;
    for (int i = 0; i < 200; ++i) {
        std::string t;
        int w = i;
        while (t.size() < 55) {
            t += words[(w * 7 + 3) % 14];
            t += ' ';
            ++w;
        }
        texts.push_back(t);
    }
    return texts;
}

void frame(surface::Scene& scene, text_render::TextRenderer& renderer, const theme::Theme& theme,
           const std::vector<std::string>& texts) {
    Affine id;
    scene.fill_rect(id, {0, 0, 1280, 800}, theme.window_background);
    // The multipliers scatter the boxes repeatably, so each frame does the same work: i = 40 gives
    // x = 1480 % 1200 = 280 and y = 2120 % 760 = 600.
    for (int i = 0; i < 300; ++i) {
        double x = (i * 37) % 1200, y = (i * 53) % 760;
        if (i % 3 == 0) {
            scene.fill_rect(id, {x, y, x + 60, y + 24}, theme.colors.lift(0.35));
        } else {
            scene.fill_rounded_rect(id, {x, y, x + 60, y + 24}, 8, theme.input_fill);
        }
    }
    // Two columns of 100 rows, 8 units apart: i = 199 lands at x = 640, y = 796.
    for (int i = 0; i < 200; ++i) {
        double x = 20 + (i % 2) * 620, y = 4 + (i / 2) * 8.0;
        renderer.draw_text(scene, Affine::translate(x, y), texts[i],
                           i % 4 ? theme.text : theme.muted_text, 14);
    }
}

}  // namespace

int main() {
    text_render::TextRenderer renderer;
    theme::Theme theme = theme::Theme::dark(1.0f);
    auto texts = sample_texts();
    const int width = 1280, height = 800, stride = width * 4;
    // Widening before the multiplication keeps the size out of int arithmetic; here it is 5120 *
    // 800 = 4,096,000 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height);
    std::vector<double> times;
    for (int i = 0; i < 120; ++i) {
        auto start = std::chrono::steady_clock::now();
        {
            surface::CairoScene scene(pixels.data(), width, height, stride);
            frame(scene, renderer, theme, texts);
        }
        auto end = std::chrono::steady_clock::now();
        // The first 20 passes are warm-up, leaving 100 samples.
        if (i >= 20)
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    // With 100 sorted samples this picks index 50, the upper of the two middle values, so a few
    // slow frames barely move the result.
    std::printf("bench: toolkit.frame_200_texts_ms %.3f ms\n", times[times.size() / 2]);
    return 0;
}
