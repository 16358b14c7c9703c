/*
 * Describes one trace step to the shared codec through a single field list, which serves writing,
 * reading and debug text alike. The nested outcome is handled by its own codec overloads.
 */
#include "model/agent_step.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<AgentStep> {
    static constexpr std::string_view name = "AgentStep";
    static constexpr std::string_view description = "struct AgentStep";
    // id and sequence have defaults but stand first, so the array form needs all five values.
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // A step with an empty id and sequence 0 is written with only resource, label and outcome,
        // so in the JSON a sequence of 0 looks the same as one never set.
        field("id", r.id, Presence::Omitted);
        field("sequence", r.sequence, Presence::Omitted);
        field("resource", r.resource, Presence::Required);
        field("label", r.label, Presence::Required);
        field("outcome", r.outcome, Presence::Required);
    }
};

void write_json(std::string& out, const AgentStep& step) {
    write_struct(out, step);
}
base::Result<void> read_json(AgentStep& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const AgentStep& step) {
    debug_struct(out, step);
}

}  // namespace codec

std::string encode_json(const AgentStep& step) {
    return codec::encode(step);
}
base::Result<AgentStep> decode_agent_step(std::string_view json) {
    return codec::decode<AgentStep>(json);
}
std::string debug_text(const AgentStep& step) {
    return codec::debug(step);
}

}  // namespace model
