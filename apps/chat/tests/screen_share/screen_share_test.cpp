// Screen sharing through the desktop portal, against the fake portal on a private session bus
// and a headless PipeWire: what a request, its answer and the capture do to the call, the
// document and the continuity of a handed-over call.

#include <gtest/gtest.h>

#include <algorithm>

#include "../calls/calls_fixture.hpp"
#include "../calls/two_member_call.hpp"
#include "../continuity/continuity_fixture.hpp"
#include "audio/launch_strings.hpp"
#include "desktop_services.hpp"
#include "doc/readers.hpp"
#include "render_call/call_controls.hpp"
#include "render_call/call_geometry.hpp"

namespace {

using continuity_test::offer_of;
using screen_share_test::Desktop;
using screen_share_test::eventually;
namespace tg = app::target;
namespace cont = pelk_ui::continuity;

// Asks the transport what it publishes instead of trusting the sharing flag, so the tests notice
// when the two disagree.
bool publishes_screen(const app::ChatApp& app) {
    const auto& published = app.media_transport->bookkeeping().published;
    return std::find(published.begin(), published.end(), media::MediaKind::ScreenShare) !=
           published.end();
}

// Looks only in the lounge, where these tests hold their calls. A user who is not in the member
// list counts as not sharing, so this is also false after leaving.
bool sharing_in_doc(crdt::Document& doc, const std::string& user) {
    for (const auto& m : doc::read_voice_members(doc, "c_lounge")) {
        if (m.user == user) return m.sharing;
    }
    return false;
}

// Nothing of a share is left: no request, capture, sender or portal session, the flag off in
// the app and in the document, the kind unpublished.
void expect_no_share(app::ChatApp& app, crdt::Document& doc) {
    // The checks follow the stages of a share: the request to the portal, the opening of the
    // capture, then the running capture with its sender and grant. A leftover at any stage fails.
    EXPECT_FALSE(app.capture_request);
    EXPECT_FALSE(app.screen_opening);
    EXPECT_FALSE(app.screen_capture.has_value());
    EXPECT_FALSE(app.screen_sender.has_value());
    EXPECT_FALSE(app.screen_grant.has_value());
    EXPECT_FALSE(app.call_state.sharing);
    EXPECT_FALSE(sharing_in_doc(doc, app.identity.id));
    EXPECT_FALSE(publishes_screen(app));
}

// Both flags are set before the join, so the join already finds them in place.
void join_quietly(calls_test::Chat& chat) {
    chat.app().call_state.muted = true;
    chat.app().call_state.audio_only = true;
    chat.app().join_voice_channel("c_lounge", chat.doc());
}

TEST(screenshare_Sharing, TheShareStartsFromTheControlBarAndTheOtherMemberSeesItFeatured) {
    Desktop desktop;
    ASSERT_TRUE(desktop.has_bus());
    // The source has to run before the portal: its node is passed on, and start_portal() hands
    // over the PipeWire socket only when PipeWire is already running.
    auto node = desktop.start_screen_source();
    ASSERT_TRUE(node.has_value()) << desktop.services_log();
    ASSERT_TRUE(desktop.start_portal("grant", *node));

    // Declared after the desktop, so both members are destroyed while the bus and PipeWire still
    // run.
    two_member_call::Call call;
    auto& a = call.a();
    auto& b = call.b();
    ASSERT_TRUE(a.bound() && b.bound());
    a.join();
    b.join();
    call.step();

    // Ann presses "Share screen" in her call's control bar.
    app::CallControlBar bar = app::draw_call_controls(a.app());
    // Found by what it does and not by its position or label; the label is then checked by itself.
    auto share = std::find_if(bar.controls.begin(), bar.controls.end(), [](const auto& c) {
        return c.target == app::UiTarget{tg::CallShareScreen{}};
    });
    ASSERT_NE(share, bar.controls.end());
    EXPECT_EQ(share->label, "Share screen");
    a.app().activate_target(tg::CallShareScreen{}, a.doc());
    // Either stage is fine, since the answer may already have moved the share from the request to
    // the opening of its capture.
    EXPECT_TRUE(a.app().capture_request || a.app().screen_opening);

    bool seen = false;
    // Bounded, so a share that never arrives fails below with the services' log instead of
    // hanging. Both members are stepped, as the picture has to leave one and reach the other.
    for (int i = 0; i < 1500 && !seen; ++i) {
        call.step();
        seen = b.app().screen_frames.count("u_ann") == 1;
    }
    ASSERT_TRUE(seen) << desktop.services_log();
    EXPECT_TRUE(a.app().call_state.sharing);
    EXPECT_TRUE(a.app().screen_grant.has_value());
    EXPECT_TRUE(publishes_screen(a.app()));
    // Shows that the node came through the portal's answer and not from a default.
    EXPECT_EQ(a.app().screen_grant->node(), *node);
    EXPECT_TRUE(sharing_in_doc(b.doc(), "u_ann"));
    EXPECT_EQ(b.app().screen_frames.at("u_ann")->width, 1280);
    EXPECT_EQ(b.app().screen_frames.at("u_ann")->height, 960);
    EXPECT_EQ(b.app().featured_participant(), "u_ann");
    EXPECT_TRUE(b.app().call_layout().featured());
    bar = app::draw_call_controls(a.app());
    EXPECT_EQ(bar.controls[3].label, "Stop sharing");

    // "Stop sharing" ends it for everyone and closes the portal's session.
    a.app().activate_target(tg::CallShareScreen{}, a.doc());
    call.step();
    call.step();  // B reads the flag Ann's document sent it
    expect_no_share(a.app(), a.doc());
    EXPECT_FALSE(sharing_in_doc(b.doc(), "u_ann"));
    EXPECT_EQ(b.app().featured_participant(), std::nullopt);
    // The portal is another process that writes its log in its own time, so the helper polls for
    // the text.
    EXPECT_TRUE(desktop.portal_log_has("Session.Close"));
}

// In this mode the portal gives no answer, which keeps the first request pending for the whole
// test.
TEST(screenshare_Sharing, ASecondRequestWhileOneIsPendingIsRefusedAndKeepsTheFirst) {
    Desktop desktop;
    ASSERT_TRUE(desktop.start_portal("silent"));
    calls_test::Chat chat;
    join_quietly(chat);
    auto& app = chat.app();
    ASSERT_TRUE(app.request_screen_share(std::string("t-1")));
    // Waits until the first request has reached its last portal call, so the later attempts meet
    // one that is well under way.
    ASSERT_TRUE(desktop.portal_log_has("Start"));
    // The refusal is tried both through the direct call and through the button, which could
    // otherwise take different paths.
    EXPECT_FALSE(app.request_screen_share(std::nullopt));
    chat.activate(tg::CallShareScreen{});
    chat.frame();
    EXPECT_TRUE(app.capture_request);
    // The second request carried no target, so a replaced request would have lost "t-1".
    EXPECT_EQ(app.capture_target, "t-1");
    const std::string log = desktop.portal_log();
    // The first and last match are at the same place only when the text occurs once; a second
    // session would move the last one. Its absence is ruled out because the portal's Start call
    // follows CreateSession.
    EXPECT_EQ(log.find("CreateSession"), log.rfind("CreateSession")) << log;
}

TEST(screenshare_Sharing, ANodeThatArrivesAfterLeavingStartsNothing) {
    Desktop desktop;
    ASSERT_TRUE(desktop.start_portal("grant"));
    calls_test::Chat chat;
    join_quietly(chat);
    auto& app = chat.app();
    chat.activate(tg::CallShareScreen{});
    ASSERT_TRUE(app.capture_request);
    // Leaves while the picker's answer is still on its way, which is the race this test is about.
    chat.activate(tg::CallLeave{});
    ASSERT_TRUE(chat.frames_until([&] { return !app.capture_request; }, 1000));
    // Proves that the portal got as far as handing out its connection, so the grant was really
    // given and then dropped.
    ASSERT_TRUE(desktop.portal_log_has("OpenPipeWireRemote"));
    expect_no_share(app, chat.doc());
    // The dropped grant closed the portal's session: nothing is captured any more.
    EXPECT_TRUE(desktop.portal_log_has("Session.Close"));
}

TEST(screenshare_Sharing, AFailedRequestLeavesSharingOffAndOnlyACancelledPickerIsSilent) {
    struct Row {
        const char* name;
        std::optional<const char*> mode;  // none: no portal on the bus
        // None means that no message is shown: a cancelled picker was the user's own choice, while
        // the other failures need an explanation.
        std::optional<std::string> status;
    };
    const Row rows[] = {
        {"cancelled picker", "cancel", std::nullopt},
        {"portal gone without an answer", "vanish",
         std::string("Screen sharing could not start: ") + pelk_ui::capture::kAbandonedText},
        {"no portal", std::nullopt,
         "Screen sharing could not start: no desktop portal on the session bus"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new desktop for each row gives it its own bus and log, so no portal of an earlier row
        // can answer.
        Desktop desktop;
        if (row.mode) ASSERT_TRUE(desktop.start_portal(*row.mode));
        calls_test::Chat chat;
        join_quietly(chat);
        chat.frame();
        auto& app = chat.app();
        // Taken after the join has settled, so the comparison below shows that a failed share
        // leaves the rest of the call as it was.
        const app::CallState before = app.call_state;
        chat.activate(tg::CallShareScreen{});
        ASSERT_TRUE(chat.frames_until([&] { return !app.capture_request; }, 1000));
        chat.frame();
        expect_no_share(app, chat.doc());
        EXPECT_EQ(app.call_state, before);
        EXPECT_EQ(app.call_status, row.status);
        // A later request is made again.
        EXPECT_TRUE(app.request_screen_share(std::nullopt));
    }
}

TEST(screenshare_Sharing, ACaptureThatCannotOpenLeavesSharingOffAndSaysWhy) {
    Desktop desktop;  // its empty runtime directory holds no PipeWire to connect to
    ASSERT_TRUE(desktop.start_portal("grant"));
    calls_test::Chat chat;
    auto& app = chat.app();
    // The desktop's own launch for the default PipeWire, which is not there.
    app.media_devices.screen = audio::screen_launch(42, -1, 1280, 960);
    join_quietly(chat);
    chat.activate(tg::CallShareScreen{});
    // Waiting for the request alone would stop too early: the portal grants it here, and the
    // failure comes only afterwards, while the capture opens.
    ASSERT_TRUE(
        chat.frames_until([&] { return !app.capture_request && !app.screen_opening; }, 1000));
    chat.frame();
    expect_no_share(app, chat.doc());
    EXPECT_EQ(app.call_status,
              "Screen sharing could not start: the screen capture could not be opened");
    // The grant was given before the capture failed, so its portal session has to be closed as
    // well.
    EXPECT_TRUE(desktop.portal_log_has("Session.Close"));
}

// A call that was sharing its screen when it was handed over; the test below depends on this, as
// it expects a capture request without anyone pressing the button.
model::ChatCallContinuation shared_lounge() {
    model::ChatCallContinuation c;
    c.workspace_id = "ws_home";
    c.channel_id = "c_lounge";
    c.media = {true, false, true, false};
    c.controls = {false, true, false, true};
    return c;
}

TEST(screenshare_Sharing, AHandedOverCallWhoseScreenCannotBeHadEndsItsContinuation) {
    struct Row {
        const char* name;
        const char* mode;
        // False lets the portal grant the request and makes the capture fail after it, so both
        // stages of failure are covered.
        bool capture_opens;
    };
    const Row rows[] = {
        {"portal gone without an answer", "vanish", true},
        {"picker cancelled", "cancel", true},
        {"capture cannot open", "grant", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Desktop desktop;
        ASSERT_TRUE(desktop.start_portal(row.mode));
        continuity_test::Chat chat;
        auto& app = chat.app();
        // Set before the import, because accepting the offer starts the share by itself. The other
        // rows keep the fixture's own launch, as they never get that far.
        if (!row.capture_opens) app.media_devices.screen = audio::screen_launch(42, -1, 1280, 960);
        chat.frame();
        const auto c = shared_lounge();
        std::string json = model::encode_json(c);
        ASSERT_TRUE(app.import_continuation({{json.begin(), json.end()}, 1}, chat.doc()));
        // The import alone is not enough: the offer and its acceptance are delivered next, and the
        // call and the capture request are checked after the frame that follows. The offer's id
        // "t-1" becomes the capture target, which ties the share to this handover.
        chat.deliver(cont::ContinuityEvent{offer_of("t-1", c)});
        chat.deliver(cont::ContinuityStatus{cont::ContinuityStatus::Kind::OfferAccepted, {}});
        chat.frame();
        ASSERT_TRUE(app.call_state.in_call);
        ASSERT_TRUE(app.capture_request);
        EXPECT_EQ(app.capture_target, "t-1");
        // Each poll runs a frame so that the app can take in the answer; with 10 ms between up to
        // 1000 polls, this gives up after about ten seconds.
        ASSERT_TRUE(eventually([&] {
            chat.frame();
            return !app.capture_request && !app.screen_opening;
        }));
        chat.frame();
        // Here a failed share ends the whole call, unlike a share the user starts during a call,
        // which fails and leaves the call running.
        EXPECT_FALSE(app.call_state.in_call);
        EXPECT_FALSE(app.runtime_outbox.offer.has_value());
        ASSERT_FALSE(chat.requests().empty());
        // The last message sent must end this very handover, by its id.
        EXPECT_EQ(chat.requests().back().message, cont::ContinuityMessage{cont::End{"t-1"}});
        EXPECT_TRUE(doc::read_voice_members(chat.doc(), "c_lounge").empty());
        expect_no_share(app, chat.doc());
    }
}

}  // namespace
