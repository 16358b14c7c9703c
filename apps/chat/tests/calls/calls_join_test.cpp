// Joining and leaving a voice channel: what reaches the document and the transport.

#include <gtest/gtest.h>

#include "calls_fixture.hpp"

namespace {

using calls_test::Chat;
namespace tg = app::target;

// Muted and audio only keep the join from opening a microphone or camera, and both choices must
// also show up in the member entry that the others read.
TEST(calls_Join, JoiningWritesMembershipLoopbackTicketAndFlags) {
    Chat chat;
    auto& app = chat.app();
    app.call_state.muted = true;
    app.call_state.audio_only = true;
    app.join_voice_channel("c_lounge", chat.doc());
    EXPECT_TRUE(app.call_state.in_call);
    EXPECT_EQ(app.call_state.channel, "c_lounge");
    EXPECT_TRUE(app.state_changed);
    auto me = chat.member("u_me");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->ticket, std::optional<std::string>("sim://local"));
    EXPECT_TRUE(me->muted);
    EXPECT_FALSE(me->talking);
    EXPECT_TRUE(me->audio_only);
    EXPECT_FALSE(me->deafened);
    // The microphone counts as published although the user is muted: muting stops the sound, not
    // the publication.
    const auto& published = app.media_transport->bookkeeping().published;
    EXPECT_NE(std::find(published.begin(), published.end(), media::MediaKind::Microphone),
              published.end());
}

TEST(calls_Join, JoiningAnotherCallLeavesTheFirstAndRejoiningTheSameDoesNot) {
    Chat chat;
    auto& app = chat.app();
    app.call_state.muted = true;
    app.call_state.audio_only = true;
    doc::ensure_voice_channel(chat.doc(), "c_second");
    chat.doc().commit();
    app.join_voice_channel("c_lounge", chat.doc());
    // The repeated join must not take the user out of the channel they are already in.
    app.join_voice_channel("c_lounge", chat.doc());
    EXPECT_TRUE(chat.member("u_me", "c_lounge").has_value());

    // A user is in one call at a time, so this join has to remove the entry in the first channel
    // as well as write the second one.
    app.join_voice_channel("c_second", chat.doc());
    EXPECT_FALSE(chat.member("u_me", "c_lounge").has_value());
    auto me = chat.member("u_me", "c_second");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ(me->ticket, std::optional<std::string>("sim://local"));
    EXPECT_EQ(app.call_state.channel, "c_second");
}

TEST(calls_Join, ATransportWithoutTicketWritesNoTicket) {
    Chat chat(true);
    auto& app = chat.app();
    app.call_state.muted = true;
    app.call_state.audio_only = true;
    // The ticket is taken away before the join, because the join is what copies it into the
    // document. The membership itself is still written.
    chat.transport().ticket.reset();
    app.join_voice_channel("c_lounge", chat.doc());
    auto me = chat.member("u_me");
    ASSERT_TRUE(me.has_value());
    EXPECT_FALSE(me->ticket.has_value());
}

TEST(calls_Join, JoiningNeedsWritePermission) {
    Chat chat;
    // A refused join must leave both sides alone: no call state, no change flag and no member
    // entry.
    chat.set_write(false);
    chat.app().join_voice_channel("c_lounge", chat.doc());
    EXPECT_FALSE(chat.app().call_state.in_call);
    EXPECT_FALSE(chat.app().state_changed);
    EXPECT_TRUE(doc::read_voice_members(chat.doc(), "c_lounge").empty());
}

TEST(calls_Join, ADeafenedUserIsNoLongerDeafenedAfterJoiningAgainButStaysMuted) {
    Chat chat;
    auto& app = chat.app();
    app.call_state.audio_only = true;
    app.call_state.muted = true;
    // Joining clears deafened but keeps muted, so the user hears the call again without their
    // microphone opening unasked.
    app.call_state.deafened = true;
    app.join_voice_channel("c_lounge", chat.doc());
    EXPECT_FALSE(app.call_state.deafened);
    EXPECT_TRUE(app.call_state.muted);
    EXPECT_FALSE(chat.member("u_me")->deafened);
}

TEST(calls_Leave, LeavingWritesLeaveCallWithoutWritePermissionAndKeepsTheChoices) {
    Chat chat;
    auto& app = chat.app();
    app.call_state.muted = true;
    app.call_state.audio_only = true;
    chat.activate(tg::VoiceChannel{"c_lounge"});
    // Sharing and expanded are set by hand so that the checks below can see leaving clear them.
    app.call_state.sharing = true;
    app.call_state.expanded = true;
    // Permission goes away after the join. Leaving must still remove the entry, or the user would
    // stay listed in a call they have left.
    chat.set_write(false);
    chat.activate(tg::CallLeave{});
    EXPECT_FALSE(app.call_state.in_call);
    EXPECT_FALSE(app.call_state.expanded);
    EXPECT_FALSE(app.call_state.sharing);
    EXPECT_TRUE(app.call_state.muted);
    // The channel name survives leaving, so `in_call` and not `channel` tells whether a call is
    // running.
    EXPECT_EQ(app.call_state.channel, "c_lounge");
    EXPECT_FALSE(chat.member("u_me").has_value());
    const auto& published = app.media_transport->bookkeeping().published;
    EXPECT_EQ(std::find(published.begin(), published.end(), media::MediaKind::Microphone),
              published.end());
}

TEST(calls_Connect, TheConnectionStepSkipsSelfAndTicketlessMembersEveryFrame) {
    Chat chat(true);
    auto& app = chat.app();
    app.call_state.muted = true;
    app.call_state.audio_only = true;
    chat.put_member("u_ann", std::string("sim://local"));
    chat.put_member("u_bob", std::nullopt);
    app.join_voice_channel("c_lounge", chat.doc());
    auto& t = chat.transport();
    // The join runs the connection step once by itself, before any frame. Of the three members
    // just u_ann counts: u_me is the local user and u_bob has no ticket. Two more frames then make
    // 1 + 2 = 3 connects.
    EXPECT_EQ(t.connects, std::vector<std::string>{"sim://local"});
    chat.frame();
    chat.frame();
    EXPECT_EQ(t.connects.size(), 3u);
    ASSERT_EQ(t.subscribes.size(), 3u);
    EXPECT_EQ(t.subscribes[0], std::make_pair(std::string("u_ann"), media::MediaKind::Microphone));
    // Only the tickets of the other members stay connected.
    EXPECT_EQ(t.retained.back(), std::vector<std::string>{"sim://local"});

    chat.activate(tg::CallLeave{});
    chat.frame();
    EXPECT_EQ(t.connects.size(), 3u);
    // After leaving, nothing new is connected, but the step still hands over an empty list, which
    // tells the transport to keep no peer.
    EXPECT_TRUE(t.retained.back().empty());
}

}  // namespace
