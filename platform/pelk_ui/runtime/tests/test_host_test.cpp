/*
 * Drives widgets through the test host and checks what it reports: calls, pixels, actions, logs
 * and continuity requests. A test hands over a root widget and runs a frame, which syncs, lays out
 * and paints it. Clicks come after a frame because layout gives the swatch the rectangle it tests
 * them against. Baselines and requests that gather in a widget between frames are collected by the
 * next frame.
 */
#include <gtest/gtest.h>

#include "pelk_ui/testing.hpp"
#include "support.hpp"

namespace {

using namespace pelk_ui;
using runtime_test_support::PutValue;
using runtime_test_support::Swatch;

// The size is in units: 200 by 100 at scale 2 gives a picture of 400 by 200 pixels.
pelk_ui::testing::TestHost make_host(float scale = 1.0f, Size size = {200, 100}) {
    pelk_ui::testing::HostOptions options;
    options.size = size;
    options.scale = scale;
    return pelk_ui::testing::TestHost(std::make_unique<Swatch>(), options);
}

// One step of an 8-bit channel is 1/255, about 0.004, so a difference of two steps still passes
// and three do not.
bool near(const Color& a, const Color& b) {
    return std::abs(a.r - b.r) < 0.01 && std::abs(a.g - b.g) < 0.01 && std::abs(a.b - b.b) < 0.01 &&
           std::abs(a.a - b.a) < 0.01;
}

TEST(runtime_TestHost, AFrameSyncsLaysOutAndPaintsInThatOrder) {
    pelk_ui::testing::HostOptions options;
    options.size = {200, 100};
    // Not the setting the other tests use, so finding it in last_permissions shows that it
    // travelled from the options to paint.
    options.permissions = permissions::PermissionContext::read_only();
    pelk_ui::testing::TestHost host(std::make_unique<Swatch>(), options);
    ASSERT_TRUE(host.frame().ok());
    auto& swatch = host.root_as<Swatch>();
    EXPECT_EQ(swatch.calls, (std::vector<std::string>{"sync", "layout", "draw"}));
    EXPECT_EQ(swatch.rect, (Rect{0, 0, 200, 100}));
    EXPECT_EQ(swatch.last_permissions, permissions::PermissionContext::read_only());

    // Outside the swatch's inset rectangle the runtime's window background shows.
    auto background = theme::Theme::dark(1.0f).window_background;
    ASSERT_TRUE(host.pixel(2, 2).has_value());
    EXPECT_TRUE(near(*host.pixel(2, 2), background.with_alpha(1)));
    EXPECT_TRUE(near(*host.pixel(100, 50), swatch.color));
    // Pixel columns run from 0 to 199, so 200 is the first one outside.
    EXPECT_EQ(host.pixel(200, 0), std::nullopt);
}

TEST(runtime_TestHost, PointerInputArrivesInPhysicalPixelsAtTheScale) {
    auto host = make_host(2.0f);
    ASSERT_TRUE(host.frame().ok());
    EXPECT_EQ(host.pixels().width, 400);
    EXPECT_EQ(host.pixels().height, 200);
    auto& swatch = host.root_as<Swatch>();
    // The click is given in units. The host sends (100, 80) at scale 2, and the swatch divides it
    // back to (50, 40).
    EXPECT_TRUE(host.click({50, 40}));
    EXPECT_EQ(swatch.last_press, (Point{50, 40}));
    EXPECT_EQ(swatch.clicks, 1);
    EXPECT_FALSE(host.click({250, 40}));  // outside the window's content
    EXPECT_EQ(swatch.clicks, 1);
}

TEST(runtime_TestHost, ActionsFromInputAreReportedAndTheirBaselineTaken) {
    auto host = make_host();
    ASSERT_TRUE(host.frame().ok());
    // Read before the first click, as the heads that both the first report and the baseline must
    // show.
    auto h0 = host.doc().heads();
    ASSERT_TRUE(host.click({50, 50}));
    ASSERT_TRUE(host.click({60, 50}));
    ASSERT_EQ(host.action_reports().size(), 2u);
    // The first report's start and the last report's end span both clicks.
    EXPECT_EQ(host.action_reports()[0].before, h0);
    EXPECT_EQ(host.action_reports()[1].after, host.doc().heads());
    // Clicking alone does not hand over the baseline; the next frame takes it.
    EXPECT_TRUE(host.action_baselines().empty());
    ASSERT_TRUE(host.frame().ok());
    ASSERT_EQ(host.action_baselines().size(), 1u);
    // Two clicks before one frame give a single baseline, the heads from before the first of them.
    EXPECT_EQ(host.action_baselines()[0], h0);
    ASSERT_TRUE(host.frame().ok());
    EXPECT_EQ(host.action_baselines().size(), 1u);  // nothing new was dispatched
    EXPECT_EQ(host.frames(), 3);
}

TEST(runtime_TestHost, RegisteredDecodersRunActionsFromOutside) {
    // Turns the payload's bytes into the value for the key "outside". An empty payload is refused,
    // which gives the test a decoding error to set against an unregistered type.
    struct Decoder : pelk_actions::ActionDecoder {
        pelk_actions::Result<std::unique_ptr<pelk_actions::DocAction>> decode(
            std::span<const std::uint8_t> payload) const override {
            std::string text(payload.begin(), payload.end());
            if (text.empty()) return pelk_actions::ActionError::decode("test.put", "empty payload");
            return std::unique_ptr<pelk_actions::DocAction>(
                std::make_unique<PutValue>("outside", text));
        }
    };
    auto host = make_host();
    host.app().action_registry_mut().insert("test.put", std::make_shared<Decoder>());
    ASSERT_TRUE(host.run_action(pelk_actions::EncodedAction::from_text("test.put", "hello")).ok());
    EXPECT_TRUE(host.doc().get(crdt::ROOT, "outside").has_value());
    auto empty = host.run_action(pelk_actions::EncodedAction::from_text("test.put", ""));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, pelk_actions::ErrorKind::Decode);
    // No decoder has this name, so the error must be UnknownType and not Decode.
    auto unknown = host.run_action(pelk_actions::EncodedAction::from_text("other", "x"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().kind, pelk_actions::ErrorKind::UnknownType);
}

TEST(runtime_TestHost, ClockLogsAndAccessibility) {
    auto host = make_host();
    auto start = host.now();
    host.advance(std::chrono::milliseconds(250));
    // The difference is exact, so real time passing between the two calls must not show in now().
    EXPECT_EQ(host.now() - start, std::chrono::milliseconds(250));

    // A failing dispatch's warning lands in the host's log.
    auto& swatch = host.root_as<Swatch>();
    PutValue broken("x", "y");
    // apply returns an error while encoding still works, so the warning comes from the refused
    // apply.
    broken.fail_apply = true;
    (void)swatch.host.dispatch_with_context(host.doc(), "test.put", broken, std::nullopt);
    ASSERT_EQ(host.log_records().size(), 1u);
    EXPECT_EQ(host.log_records()[0].message, "action dispatch failed");

    auto node = host.find_node("Press me");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(node->identifier, "swatch.button");
    EXPECT_EQ(host.find_node("missing"), std::nullopt);
    // The swatch's accessibility tree has one button with one action, which gives the single
    // binding.
    EXPECT_EQ(host.root().semantic_action_bindings().size(), 1u);
}

}  // namespace

namespace {

// Queues one request per delivered message, answering its target.
class Relay : public pelk_ui::widget::Widget, public pelk_ui::widget::RuntimeMessageHooks {
  public:
    pelk_ui::widget::RuntimeMessageHooks* as_runtime_message_hooks() override { return this; }
    std::vector<pelk_ui::continuity::RuntimeRequest> drain_outgoing() override {
        // Moving into the returned vector leaves the queue empty, so each request is handed out
        // once.
        return std::move(queue_);
    }
    void handle_incoming(const pelk_ui::continuity::RuntimeMessage& message) override {
        using namespace pelk_ui::continuity;
        // Only a Leave inside a ContinuityEvent queues an answer; other messages are taken and
        // ignored.
        if (auto* event = std::get_if<ContinuityEvent>(&message)) {
            if (auto* leave = std::get_if<Leave>(event)) {
                // Incremented before use, so the first request carries sequence 1.
                queue_.push_back({"test.app", End{leave->target}, ++sequence_});
            }
        }
    }

  private:
    std::vector<pelk_ui::continuity::RuntimeRequest> queue_;
    std::uint64_t sequence_ = 0;
};

TEST(runtime_TestHost, RuntimeMessagesReachTheHooksAndRequestsAreDrainedEachFrame) {
    using namespace pelk_ui::continuity;
    pelk_ui::testing::TestHost host(std::make_unique<Relay>());
    EXPECT_TRUE(host.deliver(ContinuityEvent{Leave{"call-1"}}));
    // Relay has no answer to a status, yet deliver returns true because the widget has hooks.
    EXPECT_TRUE(host.deliver(ContinuityStatus{ContinuityStatus::Kind::Reset, std::nullopt}));
    // The request is still in the widget's queue, as only a frame drains it.
    EXPECT_TRUE(host.runtime_requests().empty());
    ASSERT_TRUE(host.frame().ok());
    ASSERT_EQ(host.runtime_requests().size(), 1u);
    EXPECT_EQ(host.runtime_requests()[0], (RuntimeRequest{"test.app", End{"call-1"}, 1}));
    ASSERT_TRUE(host.frame().ok());
    // The second frame finds an empty queue, so the count stays at 1.
    EXPECT_EQ(host.runtime_requests().size(), 1u);

    pelk_ui::testing::TestHost plain(std::make_unique<Swatch>());
    // Swatch does not override as_runtime_message_hooks, so there is nobody to take the message
    // and deliver returns false.
    EXPECT_FALSE(plain.deliver(ContinuityEvent{Leave{"call-1"}}));
}

}  // namespace
