/*
 * Keeps replicated actions in arrival order and always reports success.
 */
#include "pelk_actions/transport.hpp"

namespace pelk_actions {

Result<void> LocalTransport::replicate(ReplicatedAction action) {
    replicated_.push_back(std::move(action));
    return {};
}

}  // namespace pelk_actions
