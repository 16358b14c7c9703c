#pragma once
// A chat in the headless host for the call views: the starter workspace with its voice channel
// "c_lounge" and the local user "u_me", or the screenshot app object under a scene.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/chat_app.hpp"
#include "app/scenes/scenes.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/testing.hpp"

namespace call_test {

inline std::unique_ptr<app::ChatApp> starter_app() {
    auto chat = app::ChatApp::new_default();
    chat->normal_running = true;
    chat->identity = {"u_me", "Mia Me", "MM", 3};
    chat->current_workspace = "ws_home";
    chat->context_workspace = "ws_home";
    chat->current_channel = "c_general";
    chat->thread_parent.reset();
    return chat;
}

inline std::unique_ptr<app::ChatApp> scene_app(std::string_view scene) {
    auto chat = app::ChatApp::new_for_screenshot();
    app::apply_screenshot_scene(*chat, scene);
    return chat;
}

class Call {
  public:
    explicit Call(std::unique_ptr<app::ChatApp> chat = starter_app(),
                  pelk_ui::Size size = {1280, 800})
        : chat_(chat.get()), host_(std::move(chat), options(size)) {
        frame();
    }
    app::ChatApp& app() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    void frame() {
        auto result = host_.frame();
        ASSERT_TRUE(result.ok()) << result.message();
    }
    void activate(app::UiTarget target) { chat_->activate_target(std::move(target), doc()); }

    // Another member in the lounge, as their app would have written it.
    void put_member(const std::string& user, bool talking, bool muted, bool audio_only = false,
                    bool sharing = false) {
        doc::join_call(doc(), "c_lounge", user);
        doc::set_call_state(doc(), "c_lounge", user, talking, muted, false, audio_only);
        if (sharing) doc::set_screen_share(doc(), "c_lounge", user, true);
        doc().commit();
    }

    std::optional<pelk_ui::Rect> region_of(const app::UiTarget& target) const {
        for (const auto& region : chat_->hit_regions) {
            if (region.target == target) return region.rect;
        }
        return std::nullopt;
    }
    // Presses the painted control (false when the last frame painted none).
    bool click(const app::UiTarget& target) {
        auto rect = region_of(target);
        if (!rect) return false;
        host_.click(rect->center());
        frame();
        return true;
    }

  private:
    static pelk_ui::testing::HostOptions options(pelk_ui::Size size) {
        pelk_ui::testing::HostOptions o;
        o.size = size;
        return o;
    }

    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

}  // namespace call_test
