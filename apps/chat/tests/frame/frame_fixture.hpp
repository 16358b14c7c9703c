#pragma once
// The chat in the headless host, and a bare draw into a recording scene.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/chat_app.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/testing.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace frame_test {

// The screenshot app object (workspace "ws_acme", channel "c_crit", thread "m_concept") in the
// headless host, seeded by its first frame.
class Host {
  public:
    explicit Host(pelk_ui::Size size = {1280, 800}, float scale = 1.0f)
        : Host(app::ChatApp::new_for_screenshot(), size, scale) {}
    Host(std::unique_ptr<app::ChatApp> chat, pelk_ui::Size size, float scale)
        : chat_(chat.get()), host_(std::move(chat), options(size, scale)) {}

    app::ChatApp& chat() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    void frame() {
        auto result = host_.frame();
        ASSERT_TRUE(result.ok()) << result.message();
    }
    // Frames 20 ms apart until the panes rest (at most two seconds of them).
    void settle() {
        for (int i = 0; i < 100; ++i) {
            host_.advance(std::chrono::milliseconds(20));
            frame();
            if (!chat_->panes_animating) return;
        }
    }

    // Primary press at one point, a move to another and the release there.
    void drag(pelk_ui::Point from, pelk_ui::Point to) {
        using pelk_ui::input::Button;
        using pelk_ui::input::PointerButton;
        float s = scale_;
        host_.move_pointer(from);
        host_.send(PointerButton{Button::Primary, true, {from.x * s, from.y * s}, 1});
        host_.move_pointer(to);
        host_.send(PointerButton{Button::Primary, false, {to.x * s, to.y * s}, 1});
    }

  private:
    pelk_ui::testing::HostOptions options(pelk_ui::Size size, float scale) {
        scale_ = scale;
        pelk_ui::testing::HostOptions o;
        o.size = size;
        o.scale = scale;
        return o;
    }

    float scale_ = 1.0f;
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

// ChatApp::draw alone, into a recording scene, for an app rectangle set by hand.
struct Drawing {
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::surface::RecordingScene scene;
    pelk_ui::widget::Instant now = pelk_ui::widget::Instant{} + std::chrono::hours(1);

    void draw(app::ChatApp& chat, pelk_ui::Rect rect, float scale = 1.0f) {
        chat.app_rect = rect;
        scene.clear();
        pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark(scale);
        pelk_ui::widget::PaintContext context{
            scene, text, theme, pelk_ui::Affine::scale(scale), scale, rect.size(), now};
        chat.draw(context);
    }
};

template <typename T>
std::vector<app::HitRegion> regions_of(const std::vector<app::HitRegion>& regions) {
    std::vector<app::HitRegion> out;
    std::copy_if(regions.begin(), regions.end(), std::back_inserter(out),
                 [](const app::HitRegion& r) { return std::holds_alternative<T>(r.target); });
    return out;
}

}  // namespace frame_test
