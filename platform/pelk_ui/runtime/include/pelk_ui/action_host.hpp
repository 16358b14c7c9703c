#pragma once
// Runs an application's typed actions on the document: encodes them, notes the heads for the
// runtime's typed-action reporting and executes them through a local transport.

#include <optional>
#include <string_view>
#include <vector>

#include "crdt/document.hpp"
#include "pelk_actions/context.hpp"
#include "pelk_actions/doc_action.hpp"
#include "pelk_actions/encoded_action.hpp"
#include "pelk_actions/error.hpp"

namespace pelk_ui::action_host {

struct ActionHost {
    // The heads from before the first action dispatched since the runtime last took them.
    std::optional<std::vector<crdt::ChangeHash>> baseline_heads;
    // The encoding of the last action that ran.
    std::optional<pelk_actions::EncodedAction> last_action;
    // Enriches every dispatched context.
    std::optional<pelk_actions::ActionContext> default_context;

    // Runs the action; a failure changes nothing, is logged as "action dispatch failed" and
    // is returned.
    pelk_actions::Result<void> dispatch_with_context(
        crdt::Document& doc, std::string_view kind, const pelk_actions::TypedAction& action,
        std::optional<pelk_actions::ActionContext> context);
    // Gives the baseline heads away and keeps none.
    std::optional<std::vector<crdt::ChangeHash>> take_baseline_heads();
};

}  // namespace pelk_ui::action_host
