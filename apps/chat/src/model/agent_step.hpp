#pragma once
// One step in the trace of an agent's work.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/agent_step_outcome.hpp"

namespace model {

struct AgentStep {
    std::string id;              // the key of the step in the document's trace map
    std::uint64_t sequence = 0;  // position in the trace
    std::string resource;
    std::string label;
    AgentStepOutcome outcome;
    bool operator==(const AgentStep&) const = default;
};

// JSON: "id" only when not empty, "sequence" only when not 0, then resource, label, outcome.
std::string encode_json(const AgentStep& step);
base::Result<AgentStep> decode_agent_step(std::string_view json);
std::string debug_text(const AgentStep& step);

}  // namespace model
