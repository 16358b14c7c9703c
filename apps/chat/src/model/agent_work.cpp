/*
 * Maps an agent's work record to and from JSON and debug text by listing its fields once for the
 * shared codec. State, reasoning and trace steps are each converted by their own overloads.
 */
#include "model/agent_work.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<AgentWork> {
    static constexpr std::string_view name = "AgentWork";
    static constexpr std::string_view description = "struct AgentWork";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // The state is itself an object tagged "state", so the key appears twice, one inside the
        // other: {"state":{"state":"taken"},"since":5} is a record with no reasoning and an empty
        // trace.
        field("state", r.state, Presence::Required);
        field("since", r.since, Presence::Required);
        field("reasoning", r.reasoning, Presence::Omitted);
        field("trace", r.trace, Presence::Omitted);
    }
};

void write_json(std::string& out, const AgentWork& work) {
    write_struct(out, work);
}
base::Result<void> read_json(AgentWork& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const AgentWork& work) {
    debug_struct(out, work);
}

}  // namespace codec

std::string encode_json(const AgentWork& work) {
    return codec::encode(work);
}
base::Result<AgentWork> decode_agent_work(std::string_view json) {
    return codec::decode<AgentWork>(json);
}
std::string debug_text(const AgentWork& work) {
    return codec::debug(work);
}

}  // namespace model
