/*
 * Converts a step's outcome between its variant form and a JSON object whose "outcome" key names
 * the alternative. Each alternative has a Shape that gives its names and fields, and the overloads
 * below pass the whole variant to the tagged-enum helpers. The public functions only forward to
 * the codec.
 */
#include "model/agent_step_outcome.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<AgentStepOutcome::Asked> {
    static constexpr std::string_view name = "Asked";
    static constexpr std::string_view json_name = "asked";
    static constexpr std::string_view description = "unit variant AgentStepOutcome::Asked";
    // With no fields to visit, the tag is all there is: {"outcome":"asked"}.
    template <typename R, typename F>
    static void fields(R&, F&&) {}
};

template <>
struct Shape<AgentStepOutcome::Applied> {
    static constexpr std::string_view name = "Applied";
    static constexpr std::string_view json_name = "applied";
    static constexpr std::string_view description = "unit variant AgentStepOutcome::Applied";
    template <typename R, typename F>
    static void fields(R&, F&&) {}
};

template <>
struct Shape<AgentStepOutcome::NoChange> {
    static constexpr std::string_view name = "NoChange";
    // The JSON tag is spelled apart from the type name, here "no_change" against NoChange. Stored
    // text depends on it, so changing it would stop older records from being read.
    static constexpr std::string_view json_name = "no_change";
    static constexpr std::string_view description = "unit variant AgentStepOutcome::NoChange";
    template <typename R, typename F>
    static void fields(R&, F&&) {}
};

template <>
struct Shape<AgentStepOutcome::Refused> {
    static constexpr std::string_view name = "Refused";
    static constexpr std::string_view json_name = "refused";
    static constexpr std::string_view description = "struct variant AgentStepOutcome::Refused";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // This is the only alternative with content, and its reason sits beside the tag in the
        // same object. No field here may be called "outcome", as that key is taken by the tag.
        field("why", r.why, Presence::Required);
    }
};

void write_json(std::string& out, const AgentStepOutcome& outcome) {
    write_internally_tagged(out, outcome.value, "outcome");
}
base::Result<void> read_json(AgentStepOutcome& out, const Value& value) {
    // The variant type comes from the record itself, so an alternative added there is picked up
    // here, but it needs its own Shape with a json_name.
    TRY_ASSIGN(out.value, read_internally_tagged<decltype(out.value)>(
                              value, "outcome", "internally tagged enum AgentStepOutcome"));
    return base::ok();
}
void write_debug(std::string& out, const AgentStepOutcome& outcome) {
    debug_variant(out, outcome.value);
}

}  // namespace codec

std::string encode_json(const AgentStepOutcome& outcome) {
    return codec::encode(outcome);
}
base::Result<AgentStepOutcome> decode_agent_step_outcome(std::string_view json) {
    return codec::decode<AgentStepOutcome>(json);
}
std::string debug_text(const AgentStepOutcome& outcome) {
    return codec::debug(outcome);
}

}  // namespace model
