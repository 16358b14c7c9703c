#pragma once
// Decoders by payload kind: how actions that arrive as bytes become document actions.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pelk_actions/doc_action.hpp"
#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"

namespace pelk_actions {

// Must be callable from any thread.
class ActionDecoder {
  public:
    virtual ~ActionDecoder() = default;
    virtual Result<std::unique_ptr<DocAction>> decode(
        std::span<const std::uint8_t> payload) const = 0;
};

class ActionRegistry {
  public:
    // Registering a kind again replaces (and releases) the earlier decoder.
    void insert(std::string kind, std::shared_ptr<const ActionDecoder> decoder);
    std::shared_ptr<const ActionDecoder> find(std::string_view kind) const;
    // UnknownType when no decoder has the action's kind.
    Result<std::unique_ptr<DocAction>> decode(const EncodedAction& action) const;
    std::size_t size() const { return decoders_.size(); }

  private:
    std::map<std::string, std::shared_ptr<const ActionDecoder>, std::less<>> decoders_;
};

}  // namespace pelk_actions
