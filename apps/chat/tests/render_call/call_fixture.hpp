#pragma once
// A chat in the headless host for the call views: the starter workspace with its voice channel
// "c_lounge" and the local user "u_me", or the screenshot app object under a scene.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "app/scenes/scenes.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/testing.hpp"

namespace call_test {

using chat_test::starter_app;

inline std::unique_ptr<app::ChatApp> scene_app(std::string_view scene) {
    auto chat = app::ChatApp::new_for_screenshot();
    app::apply_screenshot_scene(*chat, scene);
    return chat;
}

class Call : public chat_test::HostedChat {
  public:
    explicit Call(std::unique_ptr<app::ChatApp> chat = starter_app(),
                  pelk_ui::Size size = {1280, 800})
        : HostedChat(std::move(chat), options(size)) {
        frame();
    }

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
};

}  // namespace call_test
