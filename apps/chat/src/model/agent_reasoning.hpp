#pragma once
// The route by which an agent reasoned about a message, and why.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace model {

enum class ReasoningRoute { Model, Floor };

struct AgentReasoning {
    ReasoningRoute route = ReasoningRoute::Model;
    std::string why;
    bool operator==(const AgentReasoning&) const = default;
};

// JSON: {"route":"model"|"floor","why":..}
std::string encode_json(const AgentReasoning& reasoning);
base::Result<AgentReasoning> decode_agent_reasoning(std::string_view json);
// The work map's "reasoning" text: "null" when there is none.
std::string encode_json(const std::optional<AgentReasoning>& reasoning);
base::Result<std::optional<AgentReasoning>> decode_optional_agent_reasoning(std::string_view json);
std::string debug_text(const AgentReasoning& reasoning);
std::string debug_text(ReasoningRoute route);

}  // namespace model
