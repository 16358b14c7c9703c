/*
 * Fills the gaps of one action context from another, working on a copy.
 */
#include "pelk_actions/context.hpp"

namespace pelk_actions {

ActionContext ActionContext::enriched_by(const ActionContext& defaults) const {
    ActionContext out = *this;
    if (out.application_id.empty()) out.application_id = defaults.application_id;
    if (out.application_name.empty()) out.application_name = defaults.application_name;
    if (out.label.empty()) out.label = defaults.label;
    // Taken whole or not at all: a resource set here keeps its own empty label.
    if (!out.resource) out.resource = defaults.resource;
    if (out.origin.empty()) out.origin = defaults.origin;
    return out;
}

}  // namespace pelk_actions
