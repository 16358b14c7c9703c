#pragma once
// The (state, since) pair of an agent's work, stored apart so a change of state leaves the
// reasoning and the trace untouched.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/agent_work_state.hpp"

namespace model {

struct StoredAgentTransition {
    AgentWorkState state;
    std::int64_t since = 0;
    bool operator==(const StoredAgentTransition&) const = default;
};

// JSON: {"state":{..},"since":..}; the work map's "transition" text.
std::string encode_json(const StoredAgentTransition& transition);
base::Result<StoredAgentTransition> decode_stored_agent_transition(std::string_view json);

}  // namespace model
