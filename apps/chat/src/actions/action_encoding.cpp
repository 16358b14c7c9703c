/*
 * Pairs each model record's JSON with the kind constant of the same record type, so that the
 * receiver can tell from the kind how to read the text.
 */
#include "actions/action_encoding.hpp"

#include <string>

namespace actions {

pelk_actions::EncodedAction encode_chat_action(const model::ChatAction& action) {
    return pelk_actions::EncodedAction::from_text(std::string(model::CHAT_ACTION_KIND),
                                                  model::encode_json(action));
}

pelk_actions::EncodedAction encode_chat_operation(const model::ChatOperation& operation) {
    return pelk_actions::EncodedAction::from_text(std::string(model::CHAT_OPERATION_KIND),
                                                  model::encode_json(operation));
}

}  // namespace actions
