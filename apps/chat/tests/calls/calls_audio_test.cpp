// Two members on real endpoints: talkers are heard from their first frames and again at once
// after any pause. Everything is counted in audio frames the talker sent, never in time.

#include <gtest/gtest.h>

#include "pelk_callstream/encoder.hpp"
#include "two_member_call.hpp"

namespace {

using two_member_call::Call;
using two_member_call::Member;

// Runs frames until `listener` hears `talker`'s tone; gives how many audio frames the talker
// sent meanwhile, or none when it was never heard within `limit` steps.
std::optional<std::uint64_t> frames_until_heard(Call& call, Member& talker, Member& listener,
                                                int limit = 600) {
    const std::uint64_t start = talker.audio_frames_sent();
    for (int i = 0; i < limit; ++i) {
        call.step();
        if (listener.heard_tone_from(talker.app().identity.id))
            return talker.audio_frames_sent() - start;
    }
    return std::nullopt;
}

TEST(calls_Audio, TalkersAreHeardFromTheirFirstFramesAndAgainAfterEveryPause) {
    Call call;
    ASSERT_TRUE(call.a().bound() && call.b().bound());
    Member& ann = call.a();
    Member& bob = call.b();

    // Ann has talked for a while before Bob comes.
    ann.join();
    for (int i = 0; i < 300 && ann.audio_frames_sent() < 50; ++i) call.step();
    ASSERT_GE(ann.audio_frames_sent(), 50u);
    bob.set_muted(true);
    bob.join();
    // From the first frames Bob receives.
    std::uint64_t sent_before_reached = 0;
    for (int i = 0;
         i < 600 && !bob.app().last_sequence.count({"u_ann", media::MediaKind::Microphone}); ++i) {
        call.step();
        sent_before_reached = ann.audio_frames_sent();
    }
    ASSERT_TRUE(bob.app().last_sequence.count({"u_ann", media::MediaKind::Microphone}));
    auto first = frames_until_heard(call, ann, bob);
    ASSERT_TRUE(first.has_value()) << "after " << sent_before_reached << " frames";
    EXPECT_LE(*first, 25u);

    // Ann mutes for a while, then talks again.
    ann.set_muted(true);
    for (int i = 0; i < 150; ++i) call.step();
    (void)bob.heard_tone_from("u_ann");
    ann.set_muted(false);
    auto after_unmute = frames_until_heard(call, ann, bob);
    ASSERT_TRUE(after_unmute.has_value());
    EXPECT_LE(*after_unmute, 25u);

    // Bob talks, leaves, comes back: Ann hears him again.
    bob.set_muted(false);
    ASSERT_TRUE(frames_until_heard(call, bob, ann).has_value());
    bob.leave();
    for (int i = 0; i < 100; ++i) call.step();
    (void)ann.heard_tone_from("u_bob");
    bob.app().call_state.muted = false;
    bob.join();
    auto after_rejoin = frames_until_heard(call, bob, ann);
    ASSERT_TRUE(after_rejoin.has_value());
    EXPECT_LE(*after_rejoin, 25u);
}

TEST(calls_Audio, AHugeKeyFrameFromAMemberIsDroppedWithoutReachingADecoder) {
    Call call;
    ASSERT_TRUE(call.a().bound() && call.b().bound());
    Member& ann = call.a();
    Member& bob = call.b();
    ann.set_muted(true);
    bob.set_muted(true);
    ann.join();
    bob.join();
    auto encoder = pelk_callstream::encoder::H264Encoder::create(4096, 2304, 30);
    ASSERT_TRUE(encoder.ok());
    auto key = encoder->encode(std::vector<std::uint8_t>(std::size_t{4096} * 2304 * 4, 77));
    ASSERT_TRUE(key.ok() && key.value());
    for (int i = 0; i < 600 && bob.app().oversized_pictures == 0; ++i) {
        // Sent until a connection carries it (the first frames may precede the connection).
        auto stamp = media::timestamp_for(media::MediaKind::Camera, ann.app().media_sequence);
        ann.app().send_media_frame("u_ann", media::MediaKind::Camera, stamp, key.value()->bytes);
        call.step();
    }
    EXPECT_GE(bob.app().oversized_pictures, 1u);
    EXPECT_EQ(bob.app().camera_workers.count("u_ann"), 0u);
    EXPECT_EQ(bob.app().camera_frames.count("u_ann"), 0u);
}

}  // namespace
