#pragma once
// The decoder of "chat.action" payloads: how ChatActions that arrive as bytes (resource
// actions run by the runtime, agents reporting their work) become document actions.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pelk_actions/registry.hpp"

namespace actions {

// The JSON of a ChatAction as a ChatDocAction, or a Decode error carrying `kind` and the
// JSON reader's error. Any thread may call it.
class ChatActionDecoder final : public pelk_actions::ActionDecoder {
  public:
    explicit ChatActionDecoder(std::string kind) : kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }
    pelk_actions::Result<std::unique_ptr<pelk_actions::DocAction>> decode(
        std::span<const std::uint8_t> payload) const override;

  private:
    std::string kind_;
};

// The "chat.action" decoder applied to a payload.
pelk_actions::Result<std::unique_ptr<pelk_actions::DocAction>> decode_chat_action(
    std::span<const std::uint8_t> payload);

// Puts a ChatActionDecoder for `kind` into the registry, replacing any decoder of that kind.
void register_typed_action(pelk_actions::ActionRegistry& registry, std::string_view kind);
// register_typed_action under "chat.action"; called once, at launch.
void register_chat_action_kind(pelk_actions::ActionRegistry& registry);

}  // namespace actions
