#pragma once
// Control nodes of the accessibility tree, one per semantic target of the last frame.

#include <vector>

#include "app/state/ui_target.hpp"
#include "pelk_ui/a11y.hpp"

namespace app {

class ChatApp;

// One node per target, in order: label, role, bounds, synthetic number and focus from the
// target; the selection or toggle state for the roles that have one; id from the control id;
// value and selection for the four text inputs.
std::vector<pelk_ui::a11y::AccessNode> semantic_access_nodes(
    const std::vector<SemanticTarget>& targets, const ChatApp& app);

}  // namespace app
