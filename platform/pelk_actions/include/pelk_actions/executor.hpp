#pragma once
// Runs a document action: applies it as one change of the document and hands it to the
// transport. On failure the document is as it was before the call.

#include <cstdint>
#include <span>

#include "crdt/document.hpp"
#include "pelk_actions/context.hpp"
#include "pelk_actions/doc_action.hpp"
#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"
#include "pelk_actions/transport.hpp"

namespace pelk_actions::executor {

// `author` is the acting actor's id bytes and must not be empty.
Result<void> dispatch_by(crdt::Document& doc, const DocAction& action, EncodedAction encoded,
                         ActionTransport& transport, std::span<const std::uint8_t> author);
Result<void> dispatch_by_with_context(crdt::Document& doc, const DocAction& action,
                                      EncodedAction encoded, ActionTransport& transport,
                                      std::span<const std::uint8_t> author,
                                      const ActionContext& context);

}  // namespace pelk_actions::executor
