#pragma once
// An agent's work on a message: its state since a time, how it reasoned, and its steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "model/agent_reasoning.hpp"
#include "model/agent_step.hpp"
#include "model/agent_work_state.hpp"

namespace model {

struct AgentWork {
    AgentWorkState state;
    std::int64_t since = 0;
    std::optional<AgentReasoning> reasoning;
    std::vector<AgentStep> trace;
    bool operator==(const AgentWork&) const = default;
};

// JSON: "state", "since", then "reasoning" only when present and "trace" only when not empty.
std::string encode_json(const AgentWork& work);
base::Result<AgentWork> decode_agent_work(std::string_view json);
std::string debug_text(const AgentWork& work);

}  // namespace model
