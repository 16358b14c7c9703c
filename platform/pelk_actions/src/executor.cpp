/*
 * Runs an action on a document and hands the resulting changes on for replication. Both dispatch
 * functions end in run, which commits, applies the action, commits again and passes a record to
 * the transport. A failed apply returns before the transport is reached.
 */
#include "pelk_actions/executor.hpp"

#include <chrono>

namespace pelk_actions::executor {
namespace {

std::int64_t now_seconds() {
    using namespace std::chrono;
    auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : secs;
}

Result<void> run(crdt::Document& doc, const DocAction& action, EncodedAction encoded,
                 ActionTransport& transport, std::span<const std::uint8_t> author,
                 const ActionContext* context) {
    // Checked before the first commit, so a refused call leaves the document untouched.
    if (author.empty()) return ActionError::refused("an action needs an author");
    // Close whatever the caller wrote before, so that a failed apply rolls back only its own
    // writes.
    doc.commit(now_seconds());
    // The record lists changes made since these heads, so the caller's own earlier writes stay out
    // of it.
    std::vector<crdt::ChangeHash> before = doc.heads();
    auto applied = action.apply(doc);
    if (!applied.ok()) {
        doc.rollback();
        return ActionError::document(applied.message());
    }
    doc.commit(now_seconds());
    // A local action stays committed but leaves no record.
    if (action.local_only()) return {};
    ReplicatedAction record;
    record.action = std::move(encoded);
    record.author.assign(author.begin(), author.end());
    if (context) record.context = *context;
    record.changes = doc.changes_since(before);
    // The action is already committed here, so a transport error does not undo it.
    return transport.replicate(std::move(record));
}

}  // namespace

Result<void> dispatch_by(crdt::Document& doc, const DocAction& action, EncodedAction encoded,
                         ActionTransport& transport, std::span<const std::uint8_t> author) {
    return run(doc, action, std::move(encoded), transport, author, nullptr);
}

Result<void> dispatch_by_with_context(crdt::Document& doc, const DocAction& action,
                                      EncodedAction encoded, ActionTransport& transport,
                                      std::span<const std::uint8_t> author,
                                      const ActionContext& context) {
    return run(doc, action, std::move(encoded), transport, author, &context);
}

}  // namespace pelk_actions::executor
