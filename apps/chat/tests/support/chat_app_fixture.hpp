#pragma once
// The app objects the chat's tests start from: running as a normal start leaves it (no first-run
// welcome), signed in, either with nothing selected yet or on the starter workspace's
// "general" channel; and the app in the headless host with the few moves every test makes.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"

namespace chat_test {

// Nothing selected: the first sync picks the workspace and channel.
inline std::unique_ptr<app::ChatApp> normal_app() {
    auto chat = app::ChatApp::new_default();
    chat->normal_running = true;
    chat->current_workspace.clear();
    chat->context_workspace.clear();
    chat->current_channel.clear();
    chat->thread_parent.reset();
    return chat;
}

inline std::unique_ptr<app::ChatApp> normal_app(doc::LocalIdentity identity) {
    auto chat = normal_app();
    chat->identity = std::move(identity);
    return chat;
}

inline const doc::LocalIdentity kStarterIdentity = {"u_me", "Mia Me", "MM", 3};

// "ws_home" and its "c_general" open, signed in as "u_me" (Mia Me) unless told otherwise.
inline std::unique_ptr<app::ChatApp> starter_app(doc::LocalIdentity identity = kStarterIdentity) {
    auto chat = app::ChatApp::new_default();
    chat->normal_running = true;
    chat->identity = std::move(identity);
    chat->current_workspace = "ws_home";
    chat->context_workspace = "ws_home";
    chat->current_channel = "c_general";
    chat->thread_parent.reset();
    return chat;
}

// The app in the headless host. The fixture may still change the app before its first frame.
class HostedChat {
  public:
    explicit HostedChat(std::unique_ptr<app::ChatApp> chat,
                        pelk_ui::testing::HostOptions options = {})
        : chat_(chat.get()),
          host_(std::unique_ptr<pelk_ui::widget::Widget>(std::move(chat)), std::move(options)) {}
    app::ChatApp& app() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }

    void frame() {
        auto result = host_.frame();
        ASSERT_TRUE(result.ok()) << result.message();
    }
    void set_write(bool allowed) {
        host_.set_permissions(allowed ? pelk_ui::permissions::PermissionContext::permissive()
                                      : pelk_ui::permissions::PermissionContext::read_only());
        frame();
    }
    void activate(app::UiTarget target) { chat_->activate_target(std::move(target), doc()); }

  protected:
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

}  // namespace chat_test
