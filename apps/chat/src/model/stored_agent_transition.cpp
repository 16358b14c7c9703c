/*
 * Stores an agent's state and its since value as one small JSON record, using the generic codec
 * for both directions. Reading the state is left to the AgentWorkState overload that the field
 * walk selects.
 */
#include "model/stored_agent_transition.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<StoredAgentTransition> {
    static constexpr std::string_view name = "StoredAgentTransition";
    static constexpr std::string_view description = "struct StoredAgentTransition";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // Both fields are required, so an object lacking either is refused. Their order here is
        // also the order written: state, then since.
        field("state", r.state, Presence::Required);
        field("since", r.since, Presence::Required);
    }
};

void write_json(std::string& out, const StoredAgentTransition& transition) {
    write_struct(out, transition);
}
base::Result<void> read_json(StoredAgentTransition& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const StoredAgentTransition& transition) {
    debug_struct(out, transition);
}

}  // namespace codec

std::string encode_json(const StoredAgentTransition& transition) {
    return codec::encode(transition);
}
base::Result<StoredAgentTransition> decode_stored_agent_transition(std::string_view json) {
    return codec::decode<StoredAgentTransition>(json);
}

}  // namespace model
