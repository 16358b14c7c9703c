/*
 * Encodes a typed action, executes it on the document, and remembers the heads from before the
 * first success until they are taken. While a recorder is bound to the thread, a successful
 * dispatch is also reported to it with the heads before and after. A dispatch that fails is logged
 * and leaves the stored baseline and last action as they were.
 */
#include "pelk_ui/action_host.hpp"

#include "pelk_actions/executor.hpp"
#include "pelk_actions/transport.hpp"
#include "pelk_ui/bound_dispatch.hpp"
#include "pelk_ui/log.hpp"

namespace pelk_ui::action_host {
namespace {

pelk_actions::Result<void> failed(pelk_actions::ActionError error, std::string_view kind) {
    log::warning("action dispatch failed", {{"error", error.debug()}, {"kind", std::string(kind)}});
    return error;
}

}  // namespace

pelk_actions::Result<void> ActionHost::dispatch_with_context(
    crdt::Document& doc, std::string_view kind, const pelk_actions::TypedAction& action,
    std::optional<pelk_actions::ActionContext> context) {
    auto payload = action.encode_payload();
    if (!payload.ok()) return failed(pelk_actions::ActionError::encode(payload.message()), kind);
    auto encoded = pelk_actions::EncodedAction::from_text(std::string(kind), *payload);

    // Heads are read before the executor runs, since afterwards they may include the action's own
    // change.
    auto report_before = bound_dispatch::typed_action_before(doc);
    std::vector<crdt::ChangeHash> baseline = report_before ? *report_before : doc.heads();

    const crdt::ActorId& actor = doc.actor();
    std::vector<std::uint8_t> author(actor.begin(), actor.end());
    pelk_actions::LocalTransport transport;

    std::optional<pelk_actions::ActionContext> effective = std::move(context);
    if (default_context)
        effective = effective ? effective->enriched_by(*default_context) : *default_context;

    auto result =
        effective ? pelk_actions::executor::dispatch_by_with_context(doc, action, encoded,
                                                                     transport, author, *effective)
                  : pelk_actions::executor::dispatch_by(doc, action, encoded, transport, author);
    if (!result.ok()) return failed(result.error(), kind);

    if (report_before)
        bound_dispatch::report_typed_action(doc, std::move(*report_before), doc.heads());
    // Later dispatches keep the first baseline: after A to B and B to C it is still A.
    if (!baseline_heads) baseline_heads = std::move(baseline);
    last_action = std::move(encoded);
    return {};
}

std::optional<std::vector<crdt::ChangeHash>> ActionHost::take_baseline_heads() {
    auto out = std::move(baseline_heads);
    // A moved-from optional still holds a value, so without the reset the next dispatch would not
    // store its own baseline.
    baseline_heads.reset();
    return out;
}

}  // namespace pelk_ui::action_host
