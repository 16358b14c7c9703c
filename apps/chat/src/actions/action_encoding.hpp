#pragma once
// ChatActions and ChatOperations as the action system carries them: a payload kind and JSON.

#include "model/chat_action.hpp"
#include "model/chat_operation.hpp"
#include "pelk_actions/encoded_action.hpp"

namespace actions {

// Kind "chat.action".
pelk_actions::EncodedAction encode_chat_action(const model::ChatAction& action);
// Kind "chat.operation".
pelk_actions::EncodedAction encode_chat_operation(const model::ChatOperation& operation);

}  // namespace actions
