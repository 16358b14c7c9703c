#pragma once
// Applies a ChatAction to the workspace document. Always succeeds: an action whose target is
// missing, or a new message that fails its checks, changes nothing and still counts as applied,
// so that a peer's change merges whatever it names. Local requests ask doc::refusal first.

#include "base/result.hpp"
#include "crdt/document.hpp"
#include "doc/records.hpp"
#include "model/chat_action.hpp"

namespace doc {

base::Result<void> apply(crdt::Document& doc, const model::ChatAction& action);

// The content SendMessage appends: no reactions, history or work, not edited.
NewMessage new_message_from(const model::ChatAction::SendMessage& send);

}  // namespace doc
