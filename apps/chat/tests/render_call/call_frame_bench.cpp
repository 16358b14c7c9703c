// Prints "bench: <name> <value> <unit>" lines for the expanded call: a full 1280 by 800 frame
// rasterised by cairo, with a 640 by 480 camera picture in every tile and in the self view.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/chat_app.hpp"
#include "app/scenes/scenes.hpp"
#include "app/state/call_tile.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> camera_picture(int shade) {
    std::vector<std::uint8_t> rgba(640 * 480 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(shade + (i / 4) % 640 / 8);
        rgba[i + 1] = static_cast<std::uint8_t>(shade);
        rgba[i + 2] = static_cast<std::uint8_t>(255 - shade);
        rgba[i + 3] = 255;
    }
    return rgba;
}

// The median milliseconds of one frame of the "call" scene with `tiles` tiles.
double frame_millis(std::size_t tiles) {
    pelk_ui::testing::HostOptions options;
    options.size = {kWidth, kHeight};
    auto owned = app::ChatApp::new_for_screenshot();
    app::apply_screenshot_scene(*owned, "call");
    app::ChatApp& chat = *owned;
    pelk_ui::testing::TestHost host(std::move(owned), options);
    if (!host.frame().ok()) return -1;  // seeds, lays out and draws once

    // Every member's camera on, and made-up members up to the tile count.
    auto& members = chat.voice_members[chat.call_state.channel];
    for (auto& member : members) member.audio_only = false;
    for (std::size_t i = members.size() + 1; i < tiles; ++i) {
        members.push_back(
            {"u_bench_" + std::to_string(i), std::nullopt, false, false, false, false, false});
    }
    members.resize(tiles - 1);
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto rgba = camera_picture(static_cast<int>(40 + 15 * i));
        chat.camera_frames[members[i].user] =
            pelk_ui::surface::PaintImage::from_rgba(640, 480, rgba);
    }
    auto self = camera_picture(30);
    chat.video_player.show_picture(640, 480, self);
    if (chat.call_tiles().size() != tiles) return -1;

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark();
    auto now = host.now();
    std::vector<double> runs;
    for (int i = 0; i < 60; ++i) {
        pelk_ui::surface::CairoScene scene(pixels.data(), kWidth, kHeight, kWidth * 4);
        now += std::chrono::milliseconds(16);
        pelk_ui::widget::PaintContext context{
            scene, text, theme, pelk_ui::Affine::identity(), 1.0f, {kWidth, kHeight}, now};
        auto start = Clock::now();
        chat.draw(context);
        scene.flush();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(runs);
}

}  // namespace

int main() {
    std::printf("bench: call.frame_4_tiles_ms %.2f ms\n", frame_millis(4));
    std::printf("bench: call.frame_12_tiles_ms %.2f ms\n", frame_millis(12));
    return 0;
}
