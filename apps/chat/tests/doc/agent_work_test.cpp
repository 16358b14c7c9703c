/*
 * Checks how an agent's work report is stored on a message and read back, including the older
 * stored forms. WorkDoc holds a document with one message; report sends a SetAgentWork action
 * through run, and read decodes the result, while the legacy helpers write old layouts straight
 * into the maps. Successive reports merge into what is stored, so the order of the calls within a
 * test matters. The tests follow that merge for steps, state and message text, then the move of
 * old steps to new keys.
 */
#include "doc/agent_work.hpp"
#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;
using model::AgentStep;
using model::AgentStepOutcome;
using model::AgentWork;
using model::AgentWorkState;

// The resource is fixed, so steps made here differ in id, sequence, label and outcome alone.
AgentStep step(std::string id, std::uint64_t sequence, std::string label = "label",
               AgentStepOutcome outcome = {AgentStepOutcome::Applied{}}) {
    return AgentStep{std::move(id), sequence, "chat.message:m", std::move(label),
                     std::move(outcome)};
}

// The since value is 50 and there is no reasoning; tests that need a report to differ change one
// field of this base.
AgentWork doing(std::vector<AgentStep> trace = {}) {
    return AgentWork{
        {AgentWorkState::Doing{"read", "the thread"}}, 50, std::nullopt, std::move(trace)};
}

// A document with one message with an empty text, "m_1" in "c".
struct WorkDoc {
    crdt::Document d;
    WorkDoc() {
        text_channel(d, "c");
        // The text is empty so that a report's say has something to fill.
        run(d, send("c", "m_1", ""));
    }
    void report(const AgentWork& work, std::optional<std::string> say = std::nullopt) {
        run(d, ChatAction::SetAgentWork{"c", "m_1", work, std::move(say)});
    }
    // The message must exist, since the result is dereferenced unchecked; a missing or undecodable
    // work still comes back as nullopt.
    std::optional<AgentWork> read() { return read_message(d, "c", "m_1")->work; }
    // Works only while "work" is stored as a map. For a work stored as one JSON text there is no
    // map to dereference.
    ObjId work_map() { return *get_map(d, message_map(d, "c", 0), "work"); }
    ObjId trace_map() { return *get_map(d, work_map(), "trace"); }
    // A step the way the oldest writers stored it.
    void legacy_step(const std::string& key, std::uint64_t sequence, const std::string& outcome,
                     const std::string& why = "") {
        // Creates the work and trace maps when they are missing, so steps can be written with or
        // without a state.
        ObjId trace = ensure_map(d, ensure_map(d, message_map(d, "c", 0), "work"), "trace");
        ObjId s = ensure_map(d, trace, key);
        put_bool(d, s, "present", true);
        put_int(d, s, "sequence", static_cast<std::int64_t>(sequence));
        put_string(d, s, "resource", "r");
        put_string(d, s, "label", "old");
        put_string(d, s, "outcome", outcome);
        if (!why.empty()) put_string(d, s, "why", why);
    }
    void legacy_state(const std::string& kind) {
        ObjId work = ensure_map(d, message_map(d, "c", 0), "work");
        ObjId state = ensure_map(d, work, "state");
        put_string(d, state, "kind", kind);
        // The "did" field is written for any kind, including the unknown one, and since is fixed
        // at 9, which the expected value in the table repeats.
        put_string(d, state, "did", "did it");
        put_int(d, work, "since", 9);
    }
};

// Inherits WorkDoc so that tests can use its document and helpers directly, with a new document
// for each test.
struct doc_AgentWorkDoc : ::testing::Test, WorkDoc {};

TEST_F(doc_AgentWorkDoc, DocRoundTripOrdersStepsBySequenceThenId) {
    AgentWork work = doing({step("s_b", 2), step("s_c", 1), step("s_a", 1)});
    work.reasoning = model::AgentReasoning{model::ReasoningRoute::Floor, "rules"};
    report(work);
    AgentWork expected = work;
    // s_a and s_c share sequence 1 and are ordered by id; s_b follows with sequence 2, whatever
    // order the report used.
    expected.trace = {step("s_a", 1), step("s_c", 1), step("s_b", 2)};
    EXPECT_EQ(read(), expected);
}

// A repeated step takes the new outcome but keeps its first label, and a step left out of a later
// report is not removed.
TEST_F(doc_AgentWorkDoc, DocStepsMergeByIdAndKeepTheirFirstFields) {
    report(doing({step("s_1", 1, "first"), step("s_2", 2)}));
    report(doing({step("s_1", 1, "relabelled", {AgentStepOutcome::Refused{"no"}})}));
    auto work = read();
    ASSERT_TRUE(work);
    ASSERT_EQ(work->trace.size(), 2u);  // s_2 stays although the report left it out
    EXPECT_EQ(work->trace[0].label, "first");
    EXPECT_EQ(work->trace[0].outcome, (AgentStepOutcome{AgentStepOutcome::Refused{"no"}}));
    EXPECT_EQ(work->trace[1].id, "s_2");
}

TEST_F(doc_AgentWorkDoc, DocWithoutReasoningStoresNullAndUnchangedReportsWriteNothing) {
    report(doing({step("s_1", 1)}));
    // Missing reasoning is stored as the text "null" and not left out, yet it reads back as
    // nullopt.
    EXPECT_EQ(get_string(d, work_map(), "reasoning"), "null");
    EXPECT_EQ(read()->reasoning, std::nullopt);
    // Repeating an equal report must leave the document as it was, or each repeat would add
    // changes to its history.
    EXPECT_TRUE(leaves_unchanged(d, [&] { report(doing({step("s_1", 1)})); }));
    AgentWork done = doing({step("s_1", 1)});
    done.state = {AgentWorkState::Done{"replied"}};
    report(done);
    EXPECT_EQ(read()->state, done.state);
}

// The first say goes into the empty text; the second finds "On it" there and must not overwrite
// it.
TEST_F(doc_AgentWorkDoc, DocSayFillsOnlyAnEmptyText) {
    report(doing(), "On it");
    EXPECT_EQ(read_message(d, "c", "m_1")->text, "On it");
    report(doing(), "Something else");
    EXPECT_EQ(read_message(d, "c", "m_1")->text, "On it");
}

// The rows write the stored form by hand and expect either the decoded work or nullopt for a form
// that cannot be decoded. None of them is expected to fail loudly.
TEST_F(doc_AgentWorkDoc, DocOlderFormsAreRead) {
    struct Row {
        const char* name;
        std::function<void(WorkDoc&)> write;
        std::optional<AgentWork> expected;
    };
    AgentWork whole = doing({step("s_1", 3)});
    const std::vector<Row> rows = {
        {"whole work as a JSON text",
         [&](WorkDoc& t) {
             put_string(t.d, message_map(t.d, "c", 0), "work", model::encode_json(whole));
         },
         whole},
        {"undecodable text",
         [](WorkDoc& t) { put_string(t.d, message_map(t.d, "c", 0), "work", "{"); }, std::nullopt},
        {"bad transition and no state map",
         [](WorkDoc& t) {
             put_string(t.d, ensure_map(t.d, message_map(t.d, "c", 0), "work"), "transition",
                        "nope");
         },
         std::nullopt},
        {"state map of an unknown kind", [](WorkDoc& t) { t.legacy_state("pondering"); },
         std::nullopt},
        {"state map with plain outcome words",
         [](WorkDoc& t) {
             t.legacy_state("done");
             // Step 2 is written before step 1 to show that the result is ordered by sequence. An
             // old key comes back as an id with the prefix "legacy_step_".
             t.legacy_step("00000002", 2, "refused", "policy");
             t.legacy_step("00000001", 1, "no_change");
             t.legacy_step("00000003", 3, "shrug");  // not an outcome: dropped
             ObjId hidden = ensure_map(t.d, t.trace_map(), "s_hidden");
             put_string(t.d, hidden, "outcome", "asked");  // no "present": not read
             ObjId reasoning = ensure_map(t.d, t.work_map(), "reasoning");
             put_bool(t.d, reasoning, "present", true);
             put_string(t.d, reasoning, "route", "model");
             put_string(t.d, reasoning, "why", "because");
         },
         AgentWork{
             {AgentWorkState::Done{"did it"}},
             9,
             model::AgentReasoning{model::ReasoningRoute::Model, "because"},
             {AgentStep{"legacy_step_00000001", 1, "r", "old", {AgentStepOutcome::NoChange{}}},
              AgentStep{
                  "legacy_step_00000002", 2, "r", "old", {AgentStepOutcome::Refused{"policy"}}}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row writes into its own document, so one old form cannot mix with another.
        WorkDoc t;
        row.write(t);
        EXPECT_EQ(t.read(), row.expected);
    }
}

// Once a new report arrives, an old eight-digit key is marked as not present. A step the report
// repeats lives on under its prefixed id, while one it leaves out disappears, unlike a step of the
// current form.
TEST_F(doc_AgentWorkDoc, DocLegacyStepsAreHiddenOrCarriedToTheirNewKey) {
    legacy_state("taken");
    legacy_step("00000001", 1, "applied");
    legacy_step("00000002", 2, "applied");
    auto old = read();
    ASSERT_TRUE(old);
    ASSERT_EQ(old->trace.size(), 2u);
    // The agent repeats step 1 unchanged, changes nothing about step 2's presence (leaves it
    // out), and adds a new step whose own id happens to be eight digits.
    AgentWork next = doing({old->trace[0], step("12345678", 5)});
    report(next);
    auto work = read();
    ASSERT_TRUE(work);
    std::vector<std::string> ids;
    for (const AgentStep& s : work->trace) ids.push_back(s.id);
    // The new step "12345678" looks like an old key but must survive as it is; it comes second
    // because its sequence is 5.
    EXPECT_EQ(ids, (std::vector<std::string>{"legacy_step_00000001", "12345678"}));
    // The old entries stay in the map with "present" set to false; they are hidden, not deleted.
    EXPECT_EQ(get_bool(d, *get_map(d, trace_map(), "00000001"), "present"), false);
    EXPECT_EQ(get_bool(d, *get_map(d, trace_map(), "00000002"), "present"), false);
    EXPECT_EQ(work->trace[0], old->trace[0]);

    // Later reports keep the eight-digit step, whether they repeat it or not.
    AgentWork later = doing({step("s_9", 9)});
    later.since = 60;
    report(later);
    ids.clear();
    auto latest = read();
    ASSERT_TRUE(latest);
    for (const AgentStep& s : latest->trace) ids.push_back(s.id);
    // The report names s_9 alone, yet the two earlier steps remain, since both are now stored in
    // the current form.
    EXPECT_EQ(ids, (std::vector<std::string>{"legacy_step_00000001", "12345678", "s_9"}));
}

// A step carried over from an old key takes its label from the report, while a repeated step of
// the current form keeps its first label.
TEST_F(doc_AgentWorkDoc, DocChangedLegacyStepMovesWithItsNewFields) {
    legacy_state("taken");
    legacy_step("00000001", 1, "applied");
    AgentStep changed = read()->trace[0];
    changed.outcome = {AgentStepOutcome::Refused{"later"}};
    changed.label = "new label";
    report(doing({changed}));
    auto work = read();
    ASSERT_EQ(work->trace.size(), 1u);
    EXPECT_EQ(work->trace[0], changed);
}

// A work stored as one JSON text gives way to a map on the next report, and the changed since of
// 70 must be what is read back.
TEST_F(doc_AgentWorkDoc, DocAWholeWorkTextIsReplacedByTheMap) {
    AgentWork old = doing({step("s_1", 1)});
    put_string(d, message_map(d, "c", 0), "work", model::encode_json(old));
    AgentWork next = old;
    next.since = 70;
    report(next);
    EXPECT_TRUE(get_map(d, message_map(d, "c", 0), "work"));
    EXPECT_EQ(read(), next);
}

// Seven digits, nine digits and a letter in the last place are the near misses that must not be
// taken for an old key.
TEST(doc_AgentWork, LegacyKeysAreExactlyEightDigits) {
    EXPECT_TRUE(is_legacy_step_key("00000000"));
    EXPECT_FALSE(is_legacy_step_key("0000000"));
    EXPECT_FALSE(is_legacy_step_key("000000000"));
    EXPECT_FALSE(is_legacy_step_key("0000000a"));
}

}  // namespace
}  // namespace doc
