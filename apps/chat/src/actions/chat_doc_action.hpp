#pragma once
// A ChatAction as the action system runs it: it writes its JSON, names itself for logs and
// applies itself to the workspace document.

#include <string>

#include "model/chat_action.hpp"
#include "pelk_actions/doc_action.hpp"

namespace actions {

class ChatDocAction final : public pelk_actions::TypedAction {
  public:
    explicit ChatDocAction(model::ChatAction action) : action_(std::move(action)) {}

    const model::ChatAction& action() const { return action_; }

    std::string debug_text() const override;
    // Always succeeds unless the document library fails: an action the document's checks
    // refuse changes nothing and still counts as applied.
    base::Result<void> apply(crdt::Document& doc) const override;
    // A chat change always replicates.
    bool local_only() const override { return false; }
    base::Result<std::string> encode_payload() const override;

  private:
    model::ChatAction action_;
};

}  // namespace actions
