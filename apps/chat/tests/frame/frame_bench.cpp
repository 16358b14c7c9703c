// Prints "bench: <name> <value> <unit>" lines for the window frame: ChatApp::draw of the demo
// workspace at rest, into a recording scene, wide and narrow, and one pointer move's handling.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/apply.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median microseconds of one draw of the screenshot app's demo content.
double draw_micros(pelk_ui::Size size) {
    pelk_ui::testing::HostOptions options;
    options.size = size;
    auto owned = app::ChatApp::new_for_screenshot();
    app::ChatApp& chat = *owned;
    pelk_ui::testing::TestHost host(std::move(owned), options);
    if (!host.frame().ok()) return -1;  // seeds, lays out and draws once

    pelk_ui::text_render::TextRenderer text;
    pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark();
    pelk_ui::surface::RecordingScene scene;
    auto now = host.now();
    std::vector<double> runs;
    for (int i = 0; i < 200; ++i) {
        scene.clear();
        now += std::chrono::milliseconds(16);
        pelk_ui::widget::PaintContext context{scene, text, theme, pelk_ui::Affine::identity(),
                                              1.0f,  size, now};
        auto start = Clock::now();
        chat.draw(context);
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // A frame that painted nothing would time nothing.
    if (scene.texts().size() < 10 || chat.hit_regions.size() < 10) return -1;
    return median(runs);
}

double pointer_move_micros() {
    auto owned = app::ChatApp::new_for_screenshot();
    pelk_ui::testing::TestHost host(std::move(owned));
    if (!host.frame().ok()) return -1;
    std::vector<double> runs;
    for (int i = 0; i < 400; ++i) {
        auto start = Clock::now();
        host.move_pointer({400.0 + i % 200, 300.0 + i % 100});
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return median(runs);
}

// The median milliseconds of a whole frame (sync, layout, paint into pixels) right after a
// resize, with a 60,000-character word and a 2,000-line message in view: every resize lays the
// texts out afresh.
double long_text_frame_ms() {
    auto owned = app::ChatApp::new_for_screenshot();
    app::ChatApp& chat = *owned;
    pelk_ui::testing::TestHost host(std::move(owned));
    if (!host.frame().ok()) return -1;
    std::string lines = "top";
    for (int i = 0; i < 2000; ++i) lines += "\n";
    lines += "bottom";
    const std::string texts[] = {std::string(60000, 'w'), lines};
    for (int i = 0; i < 2; ++i) {
        (void)doc::apply(host.doc(), actions::build::send_message(
                                         chat.current_channel, "m_long" + std::to_string(i), "u_me",
                                         1782477000 + i, texts[i], std::nullopt, std::nullopt, {}));
    }
    if (!host.frame().ok()) return -1;
    std::vector<double> runs;
    for (int width = 1000; width <= 1280; width += 20) {
        host.resize({double(width), 800});
        auto start = Clock::now();
        if (!host.frame().ok()) return -1;
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(runs);
}

}  // namespace

int main() {
    std::printf("bench: views.frame_long_text_ms %.1f ms\n", long_text_frame_ms());
    std::printf("bench: frame_draw_wide %.1f us\n", draw_micros({1280, 800}));
    std::printf("bench: frame_draw_narrow %.1f us\n", draw_micros({700, 800}));
    std::printf("bench: frame_pointer_move %.1f us\n", pointer_move_micros());
    return 0;
}
