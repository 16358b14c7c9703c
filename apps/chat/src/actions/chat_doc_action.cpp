/*
 * Forwards logging, applying and encoding to the model and document layers, with the held
 * ChatAction as the only input from this object.
 */
#include "actions/chat_doc_action.hpp"

#include "doc/apply.hpp"

namespace actions {

std::string ChatDocAction::debug_text() const {
    return model::debug_text(action_);
}

base::Result<void> ChatDocAction::apply(crdt::Document& doc) const {
    return doc::apply(doc, action_);
}

base::Result<std::string> ChatDocAction::encode_payload() const {
    return model::encode_json(action_);
}

}  // namespace actions
