#pragma once
// An agent's work stored inside a message map under "work": the transition and the reasoning
// as JSON texts, and a "trace" map of steps keyed by step id, each written only when new or
// changed. Older forms (a whole-work JSON text, a "state" map, eight-digit trace keys, plain
// outcome words) are still read.

#include <optional>
#include <string>
#include <string_view>

#include "doc/access.hpp"
#include "model/agent_work.hpp"

namespace doc {

// Exactly eight ASCII digits: how the oldest writers keyed trace steps.
bool is_legacy_step_key(std::string_view key);

std::optional<model::AgentWork> read_message_work(const crdt::Document& doc, ObjId message);
std::optional<model::AgentWork> read_work(const crdt::Document& doc, ObjId work);
// Merges the work into the message's "work" map: steps are merged by id and never removed.
void put_work(crdt::Document& doc, ObjId message, const model::AgentWork& work);
// SetAgentWork: stores the work when it differs, and writes `say` into an empty message text.
void set_agent_work(crdt::Document& doc, std::string_view channel, std::string_view msg,
                    const model::AgentWork& work, const std::optional<std::string>& say);

}  // namespace doc
