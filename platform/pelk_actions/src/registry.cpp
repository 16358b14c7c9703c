/*
 * Maps action kinds to decoders and decodes an encoded action through the one for its kind; an
 * unregistered kind gives an unknown-type error.
 */
#include "pelk_actions/registry.hpp"

namespace pelk_actions {

void ActionRegistry::insert(std::string kind, std::shared_ptr<const ActionDecoder> decoder) {
    // Registering a kind again replaces the earlier decoder.
    decoders_.insert_or_assign(std::move(kind), std::move(decoder));
}

std::shared_ptr<const ActionDecoder> ActionRegistry::find(std::string_view kind) const {
    auto it = decoders_.find(kind);
    return it == decoders_.end() ? nullptr : it->second;
}

Result<std::unique_ptr<DocAction>> ActionRegistry::decode(const EncodedAction& action) const {
    auto decoder = find(action.kind);
    if (!decoder) return ActionError::unknown_type(action.kind);
    return decoder->decode(action.payload);
}

}  // namespace pelk_actions
