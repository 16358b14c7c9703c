// Every change the app object makes goes through its action host as a "chat.action".

#include <gtest/gtest.h>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "app_fixture.hpp"
#include "doc/readers.hpp"
#include "model/chat_action.hpp"
#include "pelk_ui/bound_dispatch.hpp"

namespace {

using app::ChatApp;
using app_test::Host;

// Keeps the reports in arrival order, so a test can check both how many came and the heads each
// one carries.
struct Recorder : pelk_ui::bound_dispatch::TypedActionRecorder {
    std::vector<pelk_ui::bound_dispatch::TypedActionReport> reports;
    void record(crdt::Document&, pelk_ui::bound_dispatch::TypedActionReport report) override {
        reports.push_back(std::move(report));
    }
};

// Author, channel and timestamp are fixed, so two calls with the same id and text encode to the
// same JSON. The payload checks below rely on this.
model::ChatAction send(std::string_view id, std::string_view text) {
    return actions::build::send_message("c_crit", id, "u_me", 1782477000, text, std::nullopt,
                                        std::nullopt, {});
}

TEST(app_Dispatch, ARefusedMessageChangesNothingAndIsStillReported) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    // The first frame dispatches actions of its own. Taking the field afterwards discards the
    // baseline they left, so the test starts with none.
    ASSERT_TRUE(host.frame().ok());
    (void)chat.take_action_host_field();

    Recorder recorder;
    // Bound only after the first frame, so the single report expected below can come only from the
    // test's own dispatch.
    pelk_ui::bound_dispatch::RecorderBinding binding(recorder);
    auto heads = host.doc().heads();
    // A text over 65,536 bytes fails the message checks.
    const std::string too_long(65537, 'a');
    chat.dispatch_action(host.doc(), send("m_0123456789abcdef0123456789abcdef", too_long));
    EXPECT_EQ(host.doc().heads(), heads);
    ASSERT_EQ(recorder.reports.size(), 1u);
    // Equal heads before and after are how a report shows an action that changed nothing.
    EXPECT_EQ(recorder.reports[0].before, heads);
    EXPECT_EQ(recorder.reports[0].after, heads);
    // A refused action still becomes last_action, with its whole oversized payload and not a
    // shortened one.
    ASSERT_TRUE(chat.action_host.last_action.has_value());
    EXPECT_EQ(chat.action_host.last_action->kind, "chat.action");
    EXPECT_EQ(chat.action_host.last_action->payload_text(),
              model::encode_json(send("m_0123456789abcdef0123456789abcdef", too_long)));
    EXPECT_FALSE(
        doc::read_message(host.doc(), "c_crit", "m_0123456789abcdef0123456789abcdef").has_value());
}

TEST(app_Dispatch, TheBaselineIsTheHeadsBeforeTheFirstActionSinceTheRuntimeAsked) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    (void)chat.take_action_host_field();
    crdt::Document& doc = host.doc();

    // No recorder bound: the action still lands, no report, and the baseline is still set.
    auto before_first = doc.heads();
    // This sets the baseline to before_first, the heads as they were before message "one" landed.
    chat.dispatch_action(doc, send("m_00000000000000000000000000000001", "one"));
    EXPECT_NE(doc.heads(), before_first);
    EXPECT_TRUE(doc::read_message(doc, "c_crit", "m_00000000000000000000000000000001").has_value());

    // The baseline has not been taken yet, so this second action replaces last_action but leaves
    // the baseline at before_first.
    chat.dispatch_action(doc, send("m_00000000000000000000000000000002", "two"));
    EXPECT_EQ(chat.action_host.last_action->payload_text(),
              model::encode_json(send("m_00000000000000000000000000000002", "two")));
    // Taking the baseline also clears it: the first call returns before_first, the second returns
    // nothing.
    EXPECT_EQ(chat.take_action_host_field(), std::optional(before_first));
    EXPECT_EQ(chat.take_action_host_field(), std::nullopt);

    // With the field cleared, the next action sets a new baseline from the heads of this moment,
    // which already include "one" and "two".
    auto before_third = doc.heads();
    chat.dispatch_action(doc, send("m_00000000000000000000000000000003", "three"));
    EXPECT_EQ(chat.take_action_host_field(), std::optional(before_third));
}

TEST(app_Dispatch, TheHeadlessHostReceivesTheBaselineOfEachFrame) {
    Host host(ChatApp::new_for_screenshot());
    ASSERT_TRUE(host.frame().ok());  // seeds and marks the open channel read
    // Counted after the seeding frame, so only a baseline handed over by the second frame could
    // change the number.
    auto seeded = host.host().action_baselines().size();
    ASSERT_TRUE(host.frame().ok());
    // An idle frame dispatches nothing, so it hands over no baseline.
    EXPECT_EQ(host.host().action_baselines().size(), seeded);
}

TEST(app_Dispatch, RegisteringTheChatActionsTwiceKeepsOneDecoder) {
    pelk_ui::app::App runtime_app("so.pelk.chat");
    app::register_chat_actions(runtime_app);
    app::register_chat_actions(runtime_app);
    // Both calls register the same "chat.action" kind, so the registry holds one entry and not
    // two.
    EXPECT_EQ(runtime_app.action_registry().size(), 1u);
    // Decoding a real payload shows that the entry left after the double registration still works.
    auto decoded = runtime_app.action_registry().decode(pelk_actions::EncodedAction::from_text(
        "chat.action", model::encode_json(send("m_1", "x"))));
    EXPECT_TRUE(decoded.ok());
}

TEST(app_Dispatch, ActionsFromOutsideTheAppObjectRunThroughTheRegisteredDecoder) {
    Host host(ChatApp::new_for_screenshot());
    // run_action gets only a kind and JSON text, so the decoder has to be registered before it is
    // called.
    app::register_chat_actions(host.host().app());
    ASSERT_TRUE(host.frame().ok());
    auto encoded = pelk_actions::EncodedAction::from_text(
        "chat.action",
        model::encode_json(send("m_00000000000000000000000000000009", "from a resource action")));
    ASSERT_TRUE(host.host().run_action(encoded).ok());
    ASSERT_TRUE(host.frame().ok());
    // Looked up through the app object and not the document, after one more frame has followed the
    // action.
    EXPECT_TRUE(host.chat().find_message("m_00000000000000000000000000000009").has_value());
}

}  // namespace
