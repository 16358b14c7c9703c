#pragma once
// The context that travels with every ChatAction the chat dispatches: the chat as the acting
// application, the resource the action is about, and a label people can read.

#include <string_view>

#include "model/chat_action.hpp"
#include "pelk_actions/context.hpp"

namespace actions {

inline constexpr std::string_view CHAT_APPLICATION_ID = "org.pelk.Chat";
inline constexpr std::string_view CHAT_APPLICATION_NAME = "Chat";

// Application "org.pelk.Chat" / "Chat", the action's label, and the resource it targets
// ("chat.message:<id>", "chat.channel:<id>", "chat.category:<id>" or "chat.call:<channel>").
pelk_actions::ActionContext action_context(const model::ChatAction& action);

}  // namespace actions
