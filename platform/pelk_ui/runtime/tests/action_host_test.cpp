/*
 * Checks what a dispatch through ActionHost leaves behind: the change in the document, the
 * baseline heads, the last action and the reports to a bound recorder. A failed dispatch has to
 * leave all of these untouched and log exactly one warning. Each case builds its own document and
 * host, so heads and baselines start afresh.
 */
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "pelk_ui/action_host.hpp"
#include "pelk_ui/bound_dispatch.hpp"
#include "pelk_ui/log.hpp"
#include "support.hpp"

namespace {

using namespace pelk_ui;
using runtime_test_support::LogCapture;
using runtime_test_support::PutValue;

// Keeps the reports in the order they arrive, so tests can match them to dispatches by index.
struct Recorder : bound_dispatch::TypedActionRecorder {
    std::vector<bound_dispatch::TypedActionReport> reports;
    void record(crdt::Document&, bound_dispatch::TypedActionReport report) override {
        reports.push_back(std::move(report));
    }
};

TEST(runtime_ActionHost, WithoutReportingTheActionRunsAndSetsTheBaseline) {
    crdt::Document doc;
    action_host::ActionHost host;
    // Taken before the dispatch, because the baseline is the state that the action started from.
    auto before = doc.heads();
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("a", "1"), std::nullopt).ok());
    EXPECT_TRUE(doc.get(crdt::ROOT, "a").has_value());
    EXPECT_EQ(host.baseline_heads, before);
    ASSERT_TRUE(host.last_action.has_value());
    EXPECT_EQ(host.last_action->kind, "test.put");
    EXPECT_EQ(host.last_action->payload_text(), "{\"a\":\"1\"}");
    // The payload is only nine bytes long, so this checks the space reserved for it and not its
    // content.
    EXPECT_GE(host.last_action->payload.capacity(), 128u);
}

TEST(runtime_ActionHost, ReportsHeadsBeforeAndAfterWhileARecorderIsBound) {
    crdt::Document doc;
    action_host::ActionHost host;
    Recorder recorder;
    bound_dispatch::RecorderBinding binding(recorder);
    // Heads are read around both dispatches so that the reports can be checked as a chain: the
    // first goes from h0 to h1 and the second from h1 to h2.
    auto h0 = doc.heads();
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("a", "1"), std::nullopt).ok());
    auto h1 = doc.heads();
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("b", "2"), std::nullopt).ok());
    auto h2 = doc.heads();
    ASSERT_EQ(recorder.reports.size(), 2u);
    EXPECT_EQ(recorder.reports[0], (bound_dispatch::TypedActionReport{h0, h1}));
    EXPECT_EQ(recorder.reports[1], (bound_dispatch::TypedActionReport{h1, h2}));
    // The baseline stays at the heads from before the first; the last action is the second.
    EXPECT_EQ(host.baseline_heads, h0);
    EXPECT_EQ(host.last_action->payload_text(), "{\"b\":\"2\"}");

    // Taking the baseline leaves none; the next dispatch sets it again.
    EXPECT_EQ(host.take_baseline_heads(), h0);
    EXPECT_EQ(host.baseline_heads, std::nullopt);
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("c", "3"), std::nullopt).ok());
    // h2 is the state just before the third dispatch, which shows that the new baseline is not the
    // old h0.
    EXPECT_EQ(host.baseline_heads, h2);
}

TEST(runtime_ActionHost, AnActionThatChangesNothingIsStillReported) {
    crdt::Document doc;
    action_host::ActionHost host;
    Recorder recorder;
    bound_dispatch::RecorderBinding binding(recorder);
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("a", "1"), std::nullopt).ok());
    // Writes the value that is already there. Only the number of reports is checked, not whether
    // the heads moved.
    ASSERT_TRUE(host.dispatch_with_context(doc, "test.put", PutValue("a", "1"), std::nullopt).ok());
    ASSERT_EQ(recorder.reports.size(), 2u);
}

TEST(runtime_ActionHost, FailuresChangeNothingAndAreLogged) {
    struct Row {
        const char* name;
        bool fail_encode;
        bool fail_apply;
        const char* error_part;
    };
    // One row for each stage that can fail. The last column is the part of the logged error that
    // tells the two stages apart.
    const Row rows[] = {
        {"encoding fails", true, false, "Encode(\"cannot write this one\")"},
        {"apply fails", false, true, "Document(\"refused by the test\")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document doc;
        action_host::ActionHost host;
        Recorder recorder;
        bound_dispatch::RecorderBinding binding(recorder);
        // Created anew for each row, so the single record expected below belongs to this dispatch
        // alone.
        LogCapture logs;
        PutValue action("a", "1");
        action.fail_encode = row.fail_encode;
        action.fail_apply = row.fail_apply;
        auto heads = doc.heads();
        EXPECT_FALSE(host.dispatch_with_context(doc, "test.put", action, std::nullopt).ok());
        EXPECT_EQ(doc.heads(), heads);
        EXPECT_FALSE(doc.get(crdt::ROOT, "a").has_value());
        EXPECT_TRUE(recorder.reports.empty());
        // No baseline may be left by a failed action, or a later one would seem to have started
        // from here.
        EXPECT_EQ(host.baseline_heads, std::nullopt);
        EXPECT_EQ(host.last_action, std::nullopt);
        auto records = logs.records();
        // An assertion rather than an expectation, since the next line indexes into the records.
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(record.level, log::Level::Warning);
        EXPECT_EQ(record.message, "action dispatch failed");
        ASSERT_EQ(record.fields.size(), 2u);
        // Searches for a part of the text, so wording around the error may differ; the kind field
        // after it must match exactly.
        EXPECT_NE(record.fields[0].second.find(row.error_part), std::string::npos)
            << record.fields[0].second;
        EXPECT_EQ(record.fields[1], (std::pair<std::string, std::string>{"kind", "test.put"}));
    }
}

}  // namespace
