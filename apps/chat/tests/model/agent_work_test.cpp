// Agent work: the mixed taggings, the fields left out when empty, and the readers' rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/agent_work.hpp"
#include "model/stored_agent_transition.hpp"
#include "reader_error.hpp"

namespace {

using model::AgentReasoning;
using model::AgentStep;
using model::AgentStepOutcome;
using model::AgentWork;
using model::AgentWorkState;
using model::ReasoningRoute;
using model::StoredAgentTransition;
using model_test::error_text;

// error is what error_text must return: the full message, or "ok" for a text that decodes.
struct ReadRow {
    std::string name;
    std::string json;
    std::string error;
};

TEST(model_AgentWorkJson, EmptyReasoningAndTraceAreLeftOut) {
    const AgentWork work{AgentWorkState{AgentWorkState::Doing{"a", "b"}}, 7, {}, {}};
    const std::string json = model::encode_json(work);
    // state occurs twice: outside it is the field of the work, inside it is the tag that tells
    // which state the object holds. The empty reasoning and trace leave no key behind.
    EXPECT_EQ(json, R"({"state":{"state":"doing","did":"a","about":"b"},"since":7})");
    const auto decoded = model::decode_agent_work(json);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, work);

    // A null reasoning means the same as a missing one. The keys are also turned round on both
    // levels, with the inner tag last.
    const auto null_reasoning = model::decode_agent_work(
        R"({"since":7,"reasoning":null,"state":{"about":"b","did":"a","state":"doing"}})");
    ASSERT_TRUE(null_reasoning.ok()) << null_reasoning.message();
    EXPECT_EQ(*null_reasoning, work);
}

TEST(model_AgentWorkJson, StepWithoutIdOrSequenceLeavesThemOut) {
    // The empty id and the sequence 0 stand for "not given". They are left out on writing and
    // filled in again on reading, which is why the step survives the round trip.
    const AgentStep step{"", 0, "chat.message:m", "Read",
                         AgentStepOutcome{AgentStepOutcome::Asked{}}};
    const std::string json = model::encode_json(step);
    EXPECT_EQ(json,
              R"({"resource":"chat.message:m","label":"Read","outcome":{"outcome":"asked"}})");
    const auto decoded = model::decode_agent_step(json);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, step);

    // The largest unsigned 64-bit value, 2^64-1. A path through a signed integer or a double would
    // not bring it back.
    const AgentStep numbered{"s", 18446744073709551615ull, "r", "l",
                             AgentStepOutcome{AgentStepOutcome::Applied{}}};
    EXPECT_EQ(
        model::encode_json(numbered),
        R"({"id":"s","sequence":18446744073709551615,"resource":"r","label":"l","outcome":{"outcome":"applied"}})");
    EXPECT_EQ(*model::decode_agent_step(model::encode_json(numbered)), numbered);
}

TEST(model_AgentWorkJson, EveryStateAndOutcomeRoundTrips) {
    // States without data are written as an object with the tag alone, not as a bare string. The
    // table fixes the text as well as the round trip, since a wrong tag used by both writer and
    // reader would still round-trip.
    const std::vector<std::pair<AgentWorkState, std::string>> states = {
        {AgentWorkState{AgentWorkState::Taken{}}, R"({"state":"taken"})"},
        {AgentWorkState{AgentWorkState::Waiting{"Mail"}}, R"({"state":"waiting","app":"Mail"})"},
        {AgentWorkState{AgentWorkState::Doing{"x", "y"}},
         R"({"state":"doing","did":"x","about":"y"})"},
        {AgentWorkState{AgentWorkState::Done{"z"}}, R"({"state":"done","did":"z"})"},
        {AgentWorkState{AgentWorkState::Refused{}}, R"({"state":"refused"})"},
    };
    for (const auto& [state, json] : states) {
        SCOPED_TRACE(json);
        EXPECT_EQ(model::encode_json(state), json);
        const auto decoded = model::decode_agent_work_state(json);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, state);
    }
    // A refused step carries its reason in why, while the refused state above has no field at all.
    const std::vector<std::pair<AgentStepOutcome, std::string>> outcomes = {
        {AgentStepOutcome{AgentStepOutcome::Asked{}}, R"({"outcome":"asked"})"},
        {AgentStepOutcome{AgentStepOutcome::Applied{}}, R"({"outcome":"applied"})"},
        {AgentStepOutcome{AgentStepOutcome::NoChange{}}, R"({"outcome":"no_change"})"},
        {AgentStepOutcome{AgentStepOutcome::Refused{"no"}}, R"({"outcome":"refused","why":"no"})"},
    };
    for (const auto& [outcome, json] : outcomes) {
        SCOPED_TRACE(json);
        EXPECT_EQ(model::encode_json(outcome), json);
        const auto decoded = model::decode_agent_step_outcome(json);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, outcome);
    }
}

TEST(model_AgentWorkJson, TaggedRecordsReadTheTagAnywhere) {
    // did and about come before the tag that gives them meaning, so the reader cannot settle the
    // variant from the first key and must keep or revisit what it has passed.
    const auto tag_last =
        model::decode_agent_work_state(R"({"did":"a","about":"b","state":"doing"})");
    ASSERT_TRUE(tag_last.ok()) << tag_last.message();
    EXPECT_EQ(*tag_last, (AgentWorkState{AgentWorkState::Doing{"a", "b"}}));

    // Refused as a state has no fields, so why and n count as unknown keys: they are skipped, and
    // gone when the state is written again.
    const auto refused = model::decode_agent_work_state(R"({"why":"x","state":"refused","n":[1]})");
    ASSERT_TRUE(refused.ok()) << refused.message();
    EXPECT_EQ(*refused, (AgentWorkState{AgentWorkState::Refused{}}));
    EXPECT_EQ(model::encode_json(*refused), R"({"state":"refused"})");

    const auto no_change = model::decode_agent_step_outcome(R"({"outcome":"no_change"})");
    ASSERT_TRUE(no_change.ok());
    EXPECT_EQ(*no_change, (AgentStepOutcome{AgentStepOutcome::NoChange{}}));

    // In array form the tag comes first and the fields of the variant follow it.
    const auto array = model::decode_agent_work_state(R"(["waiting","Mail"])");
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(*array, (AgentWorkState{AgentWorkState::Waiting{"Mail"}}));
}

TEST(model_AgentWorkJson, StateAndOutcomeRefusals) {
    const std::string state_names =
        "expected one of `taken`, `waiting`, `doing`, `done`, `refused`";
    // The tag is not counted in array lengths: ["doing","x"] is reported as 1 of 2, and ["taken"]
    // is a correct array with 0. An empty array has no tag to begin with, so it gives the missing
    // field error and not a length error.
    const std::vector<ReadRow> states = {
        {"waiting without app", R"({"state":"waiting"})", "missing field `app`"},
        {"capital tag value", R"({"state":"Waiting","app":"a"})",
         "unknown variant `Waiting`, " + state_names},
        {"no tag", R"({"app":"a"})", "missing field `state`"},
        {"tag twice", R"({"state":"taken","state":"taken"})", "duplicate field `state`"},
        {"tag not a string", R"({"state":1})",
         "invalid type: integer `1`, expected variant identifier"},
        {"field twice", R"({"state":"done","did":"a","did":"b"})", "duplicate field `did`"},
        {"empty array", "[]", "missing field `state`"},
        {"waiting array short", R"(["waiting"])",
         "invalid length 0, expected struct variant AgentWorkState::Waiting with 1 element"},
        {"doing array short", R"(["doing","x"])",
         "invalid length 1, expected struct variant AgentWorkState::Doing with 2 elements"},
        {"done array short", R"(["done"])",
         "invalid length 0, expected struct variant AgentWorkState::Done with 1 element"},
        {"taken array", R"(["taken"])", "ok"},
        {"taken array with more", R"(["taken","x"])",
         "invalid length 1, expected unit variant AgentWorkState::Taken with 0 elements"},
        {"a number", "3",
         "invalid type: integer `3`, expected internally tagged enum AgentWorkState"},
    };
    for (const ReadRow& row : states) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_text(model::decode_agent_work_state(row.json)), row.error);
    }
    const std::vector<ReadRow> outcomes = {
        {"refused without why", R"({"outcome":"refused"})", "missing field `why`"},
        {"refused array short", R"(["refused"])",
         "invalid length 0, expected struct variant AgentStepOutcome::Refused with 1 element"},
        {"unknown", R"({"outcome":"skipped"})",
         "unknown variant `skipped`, expected one of `asked`, `applied`, `no_change`, `refused`"},
        {"no tag", R"({"why":"x"})", "missing field `outcome`"},
    };
    for (const ReadRow& row : outcomes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_text(model::decode_agent_step_outcome(row.json)), row.error);
    }
}

TEST(model_AgentWorkJson, StructRecordsDefaultsAndArrayForms) {
    // A missing why reads as empty text and is then written out, so what was read is not
    // reproduced. Compare id in AgentStep, which is left out when empty.
    const auto route_only = model::decode_agent_reasoning(R"({"route":"model"})");
    ASSERT_TRUE(route_only.ok()) << route_only.message();
    EXPECT_EQ(*route_only, (AgentReasoning{ReasoningRoute::Model, ""}));
    EXPECT_EQ(model::encode_json(*route_only), R"({"route":"model","why":""})");

    // Arrays of a work may stop after since, as reasoning and trace come last. In a step, id and
    // sequence come first, so an array cannot leave them out and four values are refused, though
    // an object needs neither. since is signed and takes -5; sequence is unsigned and refuses -1.
    const std::vector<ReadRow> works = {
        {"work as two values", R"([{"state":"taken"},1])", "ok"},
        {"work as four values", R"([{"state":"taken"},1,{"route":"floor"},[]])", "ok"},
        {"work as one value", R"([{"state":"taken"}])",
         "invalid length 1, expected struct AgentWork with 4 elements"},
        {"work without since", R"({"state":{"state":"taken"}})", "missing field `since`"},
        {"fractional since", R"({"state":{"state":"taken"},"since":1.5})",
         "invalid type: floating point `1.5`, expected i64"},
        {"negative since", R"({"state":{"state":"taken"},"since":-5})", "ok"},
        {"step with negative sequence",
         R"({"state":{"state":"taken"},"since":1,"trace":[{"sequence":-1,"resource":"r","label":"l","outcome":{"outcome":"asked"}}]})",
         "invalid value: integer `-1`, expected u64"},
        {"step as four values",
         R"({"state":{"state":"taken"},"since":1,"trace":[["","r","l",{"outcome":"asked"}]]})",
         "invalid length 4, expected struct AgentStep with 5 elements"},
        {"step as five values",
         R"({"state":{"state":"taken"},"since":1,"trace":[["",0,"r","l",["asked"]]]})", "ok"},
        {"step without label",
         R"({"state":{"state":"taken"},"since":1,"trace":[{"resource":"r","outcome":{"outcome":"asked"}}]})",
         "missing field `label`"},
        {"capital route", R"({"state":{"state":"taken"},"since":1,"reasoning":{"route":"Model"}})",
         "unknown variant `Model`, expected `model` or `floor`"},
        {"reasoning empty array", R"({"state":{"state":"taken"},"since":1,"reasoning":[]})",
         "invalid length 0, expected struct AgentReasoning with 2 elements"},
    };
    // Errors from nested records come up unchanged, with no path to the place, so a missing label
    // inside trace reads as if the step had been decoded alone.
    for (const ReadRow& row : works) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(error_text(model::decode_agent_work(row.json)), row.error);
    }
}

TEST(model_AgentWorkJson, StoredPartsOfTheWorkMap) {
    // This record has the same state and since as AgentWork and no more. Its text is thus also
    // what a work without reasoning and trace would give. since may be negative here too.
    const StoredAgentTransition transition{AgentWorkState{AgentWorkState::Done{"x"}}, -3};
    const std::string json = model::encode_json(transition);
    EXPECT_EQ(json, R"({"state":{"state":"done","did":"x"},"since":-3})");
    EXPECT_EQ(*model::decode_stored_agent_transition(json), transition);
    EXPECT_EQ(error_text(model::decode_stored_agent_transition(R"([{"state":"taken"}])")),
              "invalid length 1, expected struct StoredAgentTransition with 2 elements");

    // On its own an empty reasoning has no key to leave out, so it is written as null.
    EXPECT_EQ(model::encode_json(std::optional<AgentReasoning>{}), "null");
    const auto none = model::decode_optional_agent_reasoning("null");
    // Two levels to check: the decoding succeeded, and what it gave is an optional with nothing in
    // it. A null is a result here, not an error.
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    const auto some = model::decode_optional_agent_reasoning(R"({"route":"floor","why":"w"})");
    ASSERT_TRUE(some.ok());
    EXPECT_EQ(*some, (AgentReasoning{ReasoningRoute::Floor, "w"}));
}

TEST(model_AgentWorkEquality, StepsDifferingOnlyInWhyAreNotEqual) {
    const AgentStep a{"s", 1, "r", "l", AgentStepOutcome{AgentStepOutcome::Refused{"busy"}}};
    AgentStep b = a;
    EXPECT_EQ(a, b);
    // Only the reason inside the outcome changes, so equality has to go down into the held variant
    // and not stop at which one it is.
    b.outcome = AgentStepOutcome{AgentStepOutcome::Refused{"gone"}};
    EXPECT_NE(a, b);

    const AgentWork base{AgentWorkState{AgentWorkState::Taken{}}, 1, {}, {a}};
    AgentWork longer = base;
    // The second step equals the first; the works differ by the length of the trace alone.
    longer.trace.push_back(a);
    EXPECT_NE(base, longer);
    AgentWork reasoned = base;
    // A reasoning with default values is not the same as no reasoning.
    reasoned.reasoning = AgentReasoning{};
    EXPECT_NE(base, reasoned);
}

TEST(model_AgentWorkDebug, NamesInUpperCamelCase) {
    const AgentWork work{
        AgentWorkState{AgentWorkState::Waiting{"Mail"}},
        2,
        AgentReasoning{ReasoningRoute::Model, ""},
        {AgentStep{"s", 1, "r", "l", AgentStepOutcome{AgentStepOutcome::Applied{}}}}};
    // An optional that is set is wrapped in Some(...), and an empty why is still printed, as a
    // pair of quotes.
    EXPECT_EQ(
        model::debug_text(work),
        R"(AgentWork { state: Waiting { app: "Mail" }, since: 2, reasoning: Some(AgentReasoning { route: Model, why: "" }), trace: [AgentStep { id: "s", sequence: 1, resource: "r", label: "l", outcome: Applied }] })");
    // Variants without data print as the bare name, in its C++ spelling: NoChange, where JSON has
    // no_change.
    EXPECT_EQ(model::debug_text(AgentWorkState{AgentWorkState::Refused{}}), "Refused");
    EXPECT_EQ(model::debug_text(AgentStepOutcome{AgentStepOutcome::NoChange{}}), "NoChange");
    EXPECT_EQ(model::debug_text(ReasoningRoute::Floor), "Floor");
}

}  // namespace
