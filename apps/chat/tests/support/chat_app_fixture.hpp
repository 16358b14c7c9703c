#pragma once
// The app objects the chat's tests start from: running as a normal start leaves it (no first-run
// welcome), signed in, either with nothing selected yet or on the starter workspace's
// "general" channel.

#include <memory>
#include <utility>

#include "app/chat_app.hpp"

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

}  // namespace chat_test
