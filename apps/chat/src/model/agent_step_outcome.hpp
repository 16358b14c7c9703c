#pragma once
// What came of one step of an agent's work.

#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace model {

struct AgentStepOutcome {
    struct Asked {
        bool operator==(const Asked&) const = default;
    };
    struct Applied {
        bool operator==(const Applied&) const = default;
    };
    struct NoChange {
        bool operator==(const NoChange&) const = default;
    };
    struct Refused {
        std::string why;
        bool operator==(const Refused&) const = default;
    };

    std::variant<Asked, Applied, NoChange, Refused> value;
    bool operator==(const AgentStepOutcome&) const = default;
};

// JSON, tagged inside the object: {"outcome":"refused","why":..}; also a trace entry's "outcome"
// text.
std::string encode_json(const AgentStepOutcome& outcome);
base::Result<AgentStepOutcome> decode_agent_step_outcome(std::string_view json);
std::string debug_text(const AgentStepOutcome& outcome);

}  // namespace model
