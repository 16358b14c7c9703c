// The per-frame sync through the headless host: seeding, the lists, the selection's repair,
// the idle fast path and the handed-over call.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app_fixture.hpp"
#include "doc/apply.hpp"
#include "doc/readers.hpp"

namespace {

using app::ChatApp;
using app_test::Host;

// Before the first frame nothing is selected, as there is no document content to select from. That
// one frame seeds the workspace, picks a channel and focuses the composer.
TEST(app_Sync, FirstNormalSyncLandsOnTheStarterWorkspaceWithItsPlaceholder) {
    Host host(app_test::normal_app());
    ChatApp& chat = host.chat();
    EXPECT_EQ(chat.current_workspace, "");
    EXPECT_EQ(chat.current_channel, "");
    EXPECT_FALSE(chat.thread_parent.has_value());

    ASSERT_TRUE(host.frame().ok());
    EXPECT_EQ(chat.current_workspace, "ws_home");
    EXPECT_EQ(chat.context_workspace, "ws_home");
    EXPECT_EQ(chat.current_channel, "c_general");
    // The placeholder shows the channel's name and not its id "c_general".
    EXPECT_EQ(chat.composer.placeholder(), "Message #general");
    EXPECT_EQ(chat.composer.local_author(), "u_tester");
    EXPECT_TRUE(chat.composer.is_focused());
    // The local person is written into "users" and is among the workspace's people.
    auto me = doc::read_person(host.doc(), "u_tester");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->name, "Tess Tester");
    ASSERT_EQ(chat.people.size(), 1u);
    EXPECT_EQ(chat.people[0].id, "u_tester");
    // The one person listed is the local one, who does not count as another.
    EXPECT_FALSE(chat.has_other_people());
}

TEST(app_Sync, IdleFramesWriteNothingAndKeepListsEqualToAFullRead) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    // The first frame seeds the document and may write on the user's behalf. The second lets that
    // settle, so the heads taken next belong to an idle state.
    ASSERT_TRUE(host.frame().ok());
    auto heads = host.doc().heads();
    auto before = app_test::lists_of(chat);
    ASSERT_TRUE(host.frame().ok());
    // Equal heads mean that no change at all was added to the document, not merely that the
    // visible lists look alike.
    EXPECT_EQ(host.doc().heads(), heads);
    EXPECT_EQ(app_test::lists_of(chat), before);

    // What the skipped reads kept is exactly what reading everything again gives.
    chat.invalidate_lists();
    chat.reload_from_doc(host.doc());
    EXPECT_EQ(app_test::lists_of(chat), before);
}

// Each change goes straight into the document, past the app object, as a change from another
// device would. The lists the next frame produces must equal a full read.
TEST(app_Sync, ChangesByAnotherWriterBetweenFramesReachTheLists) {
    struct Row {
        const char* name;
        model::ChatAction change;
    };
    // The rows touch different parts of the document, both inside and outside the open channel
    // "c_crit", since a reader that skips unchanged parts could miss one kind and still handle the
    // rest.
    const Row rows[] = {
        {"a message in the open channel",
         actions::build::send_message("c_crit", "m_0123456789abcdef0123456789abcdef", "u_nora",
                                      1782477000, "from elsewhere", std::nullopt, std::nullopt,
                                      {})},
        {"a message in another channel",
         actions::build::send_message("c_frontend", "m_fedcba9876543210fedcba9876543210", "u_ezra",
                                      1782477000, "elsewhere", std::nullopt, std::nullopt, {})},
        {"a reaction in the open channel",
         actions::build::add_reaction("c_crit", "m_open", "🎉", "u_nora")},
        {"a renamed channel", actions::build::rename_channel("c_frontend", "front-of-house")},
        {"someone joins a call", actions::build::join_call("c_standup", "u_nora")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        ASSERT_TRUE(host.frame().ok());
        chat.stick_to_latest = false;  // no read mark of our own in between
        auto heads = host.doc().heads();
        ASSERT_TRUE(doc::apply(host.doc(), row.change).ok());
        // Guards the row itself: a change that did nothing, for example through a wrong id, would
        // make the comparison below pass without proving anything.
        ASSERT_NE(host.doc().heads(), heads);
        ASSERT_TRUE(host.frame().ok());
        // Taken before the invalidation, so it holds what the ordinary frame read by itself.
        auto after = app_test::lists_of(chat);
        chat.invalidate_lists();
        chat.reload_from_doc(host.doc());
        EXPECT_EQ(app_test::lists_of(chat), after);
    }
}

TEST(app_Sync, ASelectionThatVanishedIsRepairedOnTheNextFrame) {
    // The screenshot app object starts in "ws_acme", "c_crit", thread "m_concept".
    {
        SCOPED_TRACE("workspace deleted by another writer");
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        ASSERT_TRUE(host.frame().ok());
        ASSERT_EQ(chat.current_workspace, "ws_acme");
        auto workspaces = doc::get_map(host.doc(), doc::ROOT, "workspaces");
        ASSERT_TRUE(workspaces.has_value());
        // The key is removed directly, so nothing in the app object is told; the next sync has to
        // find that its selected workspace is gone.
        doc::remove_key(host.doc(), *workspaces, "ws_acme");
        ASSERT_TRUE(host.frame().ok());
        // The repair goes all the way down: another workspace, a channel inside it, and the
        // composer's placeholder. A stale channel id would otherwise point into the deleted
        // workspace.
        EXPECT_EQ(chat.current_workspace, "ws_pelk");
        EXPECT_EQ(chat.context_workspace, "ws_pelk");
        EXPECT_EQ(chat.current_channel, "c_kernel");
        EXPECT_EQ(chat.composer.placeholder(), "Message #kernel");
    }
    {
        SCOPED_TRACE("thread parent deleted by another writer");
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        // Only the flag is set here. The input itself gets the focus when the frame's sync runs.
        chat.thread_composer_focused = true;
        ASSERT_TRUE(host.frame().ok());
        ASSERT_EQ(chat.thread_parent, "m_concept");
        EXPECT_TRUE(chat.thread_composer.is_focused());
        ASSERT_TRUE(
            doc::apply(host.doc(), actions::build::delete_message("c_crit", "m_concept")).ok());
        ASSERT_TRUE(host.frame().ok());
        EXPECT_FALSE(chat.thread_parent.has_value());
        // The flag has to be cleared along with the thread, because a set flag without an open
        // thread leaves no input focused. Once it is cleared, the main composer takes the focus.
        EXPECT_FALSE(chat.thread_composer_focused);
        EXPECT_FALSE(chat.thread_composer.is_focused());
        EXPECT_TRUE(chat.composer.is_focused());
    }
}

// An offer is taken up when it equals the pending continuation in every field. A mismatch still
// uses up the acceptance but starts no call.
TEST(app_Sync, AHandedOverCallIsTakenUpOnlyWhenItEqualsTheAcceptedOne) {
    model::ChatCallContinuation accepted;
    accepted.workspace_id = "ws_acme";
    accepted.channel_id = "c_huddle";
    accepted.media.microphone = true;
    accepted.media.camera = true;
    // These flags are checked again after the take-up: the muted microphone must arrive as
    // call_state.muted, and the camera being on as audio_only false.
    accepted.controls.microphone_muted = true;
    accepted.controls.share_audio_muted = true;
    ASSERT_TRUE(accepted.is_valid());

    // Takes a copy, changes it and returns it, so each row differs from the accepted call in just
    // the fields it names.
    auto with = [&](auto change) {
        model::ChatCallContinuation c = accepted;
        change(c);
        return c;
    };
    struct Row {
        const char* name;
        std::optional<model::ChatCallContinuation> pending;
        model::ChatCallContinuation offered;
        bool in_call;
        bool confirmed;  // announced and a confirmation due
        bool ended;      // the share could not be had: the call was ended with the runtime
    };
    // In the last row both sides ask for the screen share, so they are equal and the call is taken
    // up. It then ends because the capture cannot be had, which tells it apart from the rows that
    // never start.
    const Row rows[] = {
        {"equal", accepted, accepted, true, true, false},
        {"nothing accepted", std::nullopt, accepted, false, false, false},
        {"another channel", accepted, with([](auto& c) { c.channel_id = "c_standup"; }), false,
         false, false},
        {"one control flag differs", accepted,
         with([](auto& c) { c.controls.camera_muted = true; }), false, false, false},
        {"one media flag differs", accepted, with([](auto& c) { c.media.camera = false; }), false,
         false, false},
        {"equal, with a screen share asked for", with([](auto& c) { c.media.screen_share = true; }),
         with([](auto& c) { c.media.screen_share = true; }), false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        ASSERT_TRUE(host.frame().ok());
        // These three fields stand in for an acceptance made earlier: what was agreed to, what the
        // runtime offers under "target-1", and the mark that makes the next sync compare them.
        chat.pending_continuation = row.pending;
        chat.runtime_outbox.offer = app::ContinuityOffer{"target-1", row.offered};
        chat.offer_accepted = true;
        // A session bus that is not there: the screen-capture request fails (on the request's
        // own thread, so a few frames may pass before its answer is taken up).
        const char* saved_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // The value is copied because the setenv below may invalidate the pointer getenv returned.
        std::optional<std::string> saved =
            saved_bus ? std::optional<std::string>(saved_bus) : std::nullopt;
        // Set before the frame, since the capture request starts within it.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelk-chat-test-bus", 1);
        ASSERT_TRUE(host.frame().ok());
        EXPECT_FALSE(chat.offer_accepted);
        // Waits at most about ten seconds, running a frame after each pause because the answer is
        // taken up by a frame. Rows without a capture request leave the loop at once.
        for (int i = 0; i < 1000 && chat.capture_request; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(host.frame().ok());
        }
        // A variable that was unset is unset again and not left empty, so later rows and tests
        // find the environment as it was.
        if (saved)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_FALSE(chat.capture_request);
        EXPECT_EQ(chat.call_state.in_call, row.in_call);
        // The drain after the frame's sync confirms the taken-up offer.
        EXPECT_FALSE(chat.confirmation_due);
        const auto& sent = host.host().runtime_requests();
        // Only the newest request counts, and it must name the same target as the offer. In the
        // last row that newest request is the End, so confirmed is false there.
        bool confirmed =
            !sent.empty() && sent.back().message == pelk_ui::continuity::ContinuityMessage{
                                                        pelk_ui::continuity::Confirm{"target-1"}};
        EXPECT_EQ(confirmed, row.confirmed);
        // The announced target stays set while the call goes on, and is empty again once the call
        // has been ended.
        EXPECT_EQ(chat.runtime_outbox.announced_target.has_value(), row.confirmed);
        if (row.in_call) {
            EXPECT_EQ(chat.call_state.channel, "c_huddle");
            EXPECT_TRUE(chat.call_state.muted);
            EXPECT_FALSE(chat.call_state.audio_only);
        }
        if (row.ended) {
            EXPECT_FALSE(chat.runtime_outbox.offer.has_value());
            // The host drains the app object's requests after every frame.
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back().message,
                      pelk_ui::continuity::ContinuityMessage{pelk_ui::continuity::End{"target-1"}});
            // The take-up had joined in the document: ending it leaves there too.
            EXPECT_FALSE(
                doc::read_voice_member(host.doc(), "c_huddle", chat.identity.id).has_value());
        }
    }
}

TEST(app_Sync, ALeaveAskedForByTheRuntimeLeavesTheCallOnce) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    // A call lives in two places: the local call state and the membership in the document. Both
    // are set up so that the leave can be seen to clear both.
    chat.call_state.enter("c_huddle");
    ASSERT_TRUE(doc::apply(host.doc(), actions::build::join_call("c_huddle", "u_me")).ok());
    chat.remote_leave = "target-1";
    ASSERT_TRUE(host.frame().ok());
    EXPECT_FALSE(chat.call_state.in_call);
    // Leaving clears in_call but keeps the channel id, so the channel alone does not say whether a
    // call is running.
    EXPECT_EQ(chat.call_state.channel, "c_huddle");
    EXPECT_FALSE(chat.remote_leave.has_value());
    EXPECT_FALSE(doc::read_voice_member(host.doc(), "c_huddle", "u_me").has_value());

    // Outside a call a requested leave is dropped.
    chat.remote_leave = "target-2";
    // The request is consumed, yet the heads stay equal: no leave is written for a member who is
    // not there.
    auto heads = host.doc().heads();
    ASSERT_TRUE(host.frame().ok());
    EXPECT_FALSE(chat.remote_leave.has_value());
    EXPECT_EQ(host.doc().heads(), heads);
}

// The read mark is a count of top-level messages, not a message id, and it moves only while
// stick_to_latest is set.
TEST(app_Sync, ReadsTheOpenChannelWhileFollowingItsNewestMessage) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    auto count = static_cast<std::int64_t>(doc::top_level_count(host.doc(), "c_crit"));
    EXPECT_EQ(doc::read_mark(host.doc(), "c_crit", "u_me"), count);

    chat.stick_to_latest = false;
    ASSERT_TRUE(doc::apply(host.doc(), actions::build::send_message(
                                           "c_crit", "m_0123456789abcdef0123456789abcdef", "u_nora",
                                           1782477000, "new", std::nullopt, std::nullopt, {}))
                    .ok());
    ASSERT_TRUE(host.frame().ok());
    // The channel now holds count + 1 messages while the mark stays at count, leaving one unread.
    // Turning stick_to_latest back on lets the next frame close the gap without any new message.
    EXPECT_EQ(doc::read_mark(host.doc(), "c_crit", "u_me"), count);
    chat.stick_to_latest = true;
    ASSERT_TRUE(host.frame().ok());
    EXPECT_EQ(doc::read_mark(host.doc(), "c_crit", "u_me"), count + 1);
    // Our own read mark does not make the next idle frame read everything again, and the
    // lists it kept are still those of a full read.
    auto kept = app_test::lists_of(chat);
    // Taking the kept lists first and then forcing a full read shows that writing the mark left
    // nothing stale behind.
    chat.invalidate_lists();
    chat.reload_from_doc(host.doc());
    EXPECT_EQ(app_test::lists_of(chat), kept);
}

// What sync writes on the user's behalf follows the permission of the frame it runs in: the
// runtime hands it over before sync, not with the paint after it.
TEST(app_Sync, TheReadMarkFollowsThePermissionOfTheFrameItIsWrittenIn) {
    using pelk_ui::permissions::PermissionContext;
    // at_start goes in with the host's options and covers the seeding frame; before_the_frame
    // replaces it once a new message is waiting.
    struct Row {
        const char* name;
        PermissionContext at_start, before_the_frame;
        bool marked;
    };
    const Row rows[] = {
        {"read-only from the first frame", PermissionContext::read_only(),
         PermissionContext::read_only(), false},
        {"write lost just before the frame", PermissionContext::permissive(),
         PermissionContext::read_only(), false},
        {"write given just before the frame", PermissionContext::read_only(),
         PermissionContext::permissive(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pelk_ui::testing::HostOptions options;
        options.permissions = row.at_start;
        Host host(ChatApp::new_for_screenshot(), options);
        std::int64_t mark = 0;  // no channel before the first frame seeds it
        ASSERT_TRUE(host.frame().ok());
        // A start with write access has already marked the seeded messages, so that value is the
        // baseline. A read-only start keeps 0, and the next check then proves that the first frame
        // wrote no mark.
        if (row.at_start.allow_write) mark = doc::read_mark(host.doc(), "c_crit", "u_me");
        EXPECT_EQ(doc::read_mark(host.doc(), "c_crit", "u_me"), mark);

        // Applied directly to the document, so the message arrives even where the app itself may
        // not write.
        ASSERT_TRUE(
            doc::apply(host.doc(), actions::build::send_message(
                                       "c_crit", "m_0123456789abcdef0123456789abcdef", "u_nora",
                                       1782477000, "new", std::nullopt, std::nullopt, {}))
                .ok());
        host.host().set_permissions(row.before_the_frame);
        ASSERT_TRUE(host.frame().ok());
        auto count = static_cast<std::int64_t>(doc::top_level_count(host.doc(), "c_crit"));
        // With n seeded messages, the count is now n + 1. The first row stays at 0, the second
        // stays at n, and the third jumps from 0 to n + 1 in a single frame.
        EXPECT_EQ(doc::read_mark(host.doc(), "c_crit", "u_me"), row.marked ? count : mark);
    }
}

TEST(app_Sync, NowSecsIsTheClockInWholeSeconds) {
    auto before = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    auto now = app::now_secs();
    EXPECT_GE(now, before);
    // One second of slack covers a tick between the two readings: 99.9 s truncates to 99, and a
    // moment later the clock may say 100.
    EXPECT_LE(now, before + 1);
}

}  // namespace
