/*
 * Turns payload bytes into a document action in two steps: the bytes are read as the JSON of a
 * ChatAction, which is then wrapped in a ChatDocAction. The same decoder class serves direct calls
 * and lookups through the registry.
 */
#include "actions/chat_action_decoder.hpp"

#include <string_view>

#include "actions/chat_doc_action.hpp"
#include "model/chat_action.hpp"

namespace actions {

pelk_actions::Result<std::unique_ptr<pelk_actions::DocAction>> ChatActionDecoder::decode(
    std::span<const std::uint8_t> payload) const {
    std::string_view json(reinterpret_cast<const char*>(payload.data()), payload.size());
    // The content is judged when the action applies; here only the record's form is.
    auto action = model::decode_chat_action(json);
    if (!action.ok()) return pelk_actions::ActionError::decode(kind_, action.message());
    return std::unique_ptr<pelk_actions::DocAction>(
        std::make_unique<ChatDocAction>(std::move(action).value()));
}

pelk_actions::Result<std::unique_ptr<pelk_actions::DocAction>> decode_chat_action(
    std::span<const std::uint8_t> payload) {
    // Built on the first call and shared afterwards; the language makes that initialisation
    // thread-safe, and decode() only reads the decoder.
    static const ChatActionDecoder decoder{std::string(model::CHAT_ACTION_KIND)};
    return decoder.decode(payload);
}

void register_typed_action(pelk_actions::ActionRegistry& registry, std::string_view kind) {
    // One owned copy feeds both the registry key and the decoder, so the kind in its errors
    // matches the key.
    std::string owned(kind);
    registry.insert(owned, std::make_shared<const ChatActionDecoder>(owned));
}

void register_chat_action_kind(pelk_actions::ActionRegistry& registry) {
    register_typed_action(registry, model::CHAT_ACTION_KIND);
}

}  // namespace actions
