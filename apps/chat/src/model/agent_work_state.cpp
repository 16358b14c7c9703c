/*
 * Converts the state of an agent's work between a variant and a JSON object whose "state" key
 * names the alternative. The Shapes supply the tag and fields of each alternative, and the three
 * codec overloads hand the variant to the shared tagged-enum helpers. The public functions at the
 * end go through those overloads.
 */
#include "model/agent_work_state.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<AgentWorkState::Taken> {
    static constexpr std::string_view name = "Taken";
    // This lower-case name is the tag in the JSON, while the debug text shows the capitalised one.
    static constexpr std::string_view json_name = "taken";
    static constexpr std::string_view description = "unit variant AgentWorkState::Taken";
    template <typename R, typename F>
    static void fields(R&, F&&) {}
};

template <>
struct Shape<AgentWorkState::Waiting> {
    static constexpr std::string_view name = "Waiting";
    static constexpr std::string_view json_name = "waiting";
    static constexpr std::string_view description = "struct variant AgentWorkState::Waiting";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // The app's name lies next to the tag: {"state":"waiting","app":"notes"}. Since they share
        // one object, no field of an alternative may be called "state".
        field("app", r.app, Presence::Required);
    }
};

template <>
struct Shape<AgentWorkState::Doing> {
    static constexpr std::string_view name = "Doing";
    static constexpr std::string_view json_name = "doing";
    static constexpr std::string_view description = "struct variant AgentWorkState::Doing";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // Both texts are marked required, unlike the Done state below, which has only did. Moving
        // from Doing to Done therefore loses about.
        field("did", r.did, Presence::Required);
        field("about", r.about, Presence::Required);
    }
};

template <>
struct Shape<AgentWorkState::Done> {
    static constexpr std::string_view name = "Done";
    static constexpr std::string_view json_name = "done";
    static constexpr std::string_view description = "struct variant AgentWorkState::Done";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("did", r.did, Presence::Required);
    }
};

template <>
struct Shape<AgentWorkState::Refused> {
    static constexpr std::string_view name = "Refused";
    static constexpr std::string_view json_name = "refused";
    static constexpr std::string_view description = "unit variant AgentWorkState::Refused";
    // A refusal at this level carries no reason, unlike AgentStepOutcome::Refused, which has a
    // why.
    template <typename R, typename F>
    static void fields(R&, F&&) {}
};

void write_json(std::string& out, const AgentWorkState& state) {
    write_internally_tagged(out, state.value, "state");
}
base::Result<void> read_json(AgentWorkState& out, const Value& value) {
    // The last argument describes the expected type; the template argument fixes which
    // alternatives can result. An error leaves through the macro before the ok below.
    TRY_ASSIGN(out.value, read_internally_tagged<decltype(out.value)>(
                              value, "state", "internally tagged enum AgentWorkState"));
    return base::ok();
}
void write_debug(std::string& out, const AgentWorkState& state) {
    debug_variant(out, state.value);
}

}  // namespace codec

std::string encode_json(const AgentWorkState& state) {
    return codec::encode(state);
}
base::Result<AgentWorkState> decode_agent_work_state(std::string_view json) {
    return codec::decode<AgentWorkState>(json);
}
std::string debug_text(const AgentWorkState& state) {
    return codec::debug(state);
}

}  // namespace model
