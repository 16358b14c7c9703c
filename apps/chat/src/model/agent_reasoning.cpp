/*
 * Turns the reasoning record and its route into JSON and debug text, and reads the JSON back. The
 * public functions at the end call the codec templates, which work through the Shape and the read
 * and write overloads given here. The route is an enum and goes through name tables, while the
 * record goes through its field list.
 */
#include "model/agent_reasoning.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace {
// Both tables are indexed by the enumerator's value, so their order must follow ReasoningRoute.
// Floor has value 1 and gives "floor" in JSON and "Floor" in debug text; a new route needs an
// entry in each.
constexpr std::array<std::string_view, 2> ROUTE_NAMES = {"model", "floor"};
constexpr std::array<std::string_view, 2> ROUTE_DEBUG_NAMES = {"Model", "Floor"};
}  // namespace

namespace codec {

template <>
struct Shape<AgentReasoning> {
    static constexpr std::string_view name = "AgentReasoning";
    static constexpr std::string_view description = "struct AgentReasoning";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // The order of these calls is the order of the JSON keys, route before why.
        field("route", r.route, Presence::Required);
        field("why", r.why, Presence::Defaulted);
    }
};

void write_json(std::string& out, const ReasoningRoute& route) {
    write_enum(out, route, ROUTE_NAMES);
}
base::Result<void> read_json(ReasoningRoute& out, const Value& value) {
    return read_enum(out, value, ROUTE_NAMES);
}
void write_debug(std::string& out, const ReasoningRoute& route) {
    out += ROUTE_DEBUG_NAMES[static_cast<std::size_t>(route)];
}

void write_json(std::string& out, const AgentReasoning& reasoning) {
    write_struct(out, reasoning);
}
base::Result<void> read_json(AgentReasoning& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const AgentReasoning& reasoning) {
    debug_struct(out, reasoning);
}

}  // namespace codec

std::string encode_json(const AgentReasoning& reasoning) {
    return codec::encode(reasoning);
}
base::Result<AgentReasoning> decode_agent_reasoning(std::string_view json) {
    return codec::decode<AgentReasoning>(json);
}
std::string encode_json(const std::optional<AgentReasoning>& reasoning) {
    return codec::encode(reasoning);
}
// The outer Result tells whether decoding worked, and the inner optional whether there was any
// reasoning, so callers must check both.
base::Result<std::optional<AgentReasoning>> decode_optional_agent_reasoning(std::string_view json) {
    return codec::decode<std::optional<AgentReasoning>>(json);
}
std::string debug_text(const AgentReasoning& reasoning) {
    return codec::debug(reasoning);
}
std::string debug_text(ReasoningRoute route) {
    return codec::debug(route);
}

}  // namespace model
