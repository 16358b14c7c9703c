/*
 * Drives the simulated transport by sending numbered frames and draining them again, to pin down
 * their order, the batch size and the point where sends are refused; a second test repeats publish
 * and subscribe calls and checks that repeats leave one entry.
 */
#include "media/sim_media_transport.hpp"

#include <gtest/gtest.h>

using media::MediaKind;

namespace {

media::MediaFrame frame(uint64_t sequence) {
    media::MediaFrame f;
    f.sender = "u_me";
    f.sequence = sequence;
    f.payload = {1, 2};
    return f;
}

}  // namespace

TEST(media_SimTransport, ReturnsWhatWasSentAtMost64AtATime) {
    auto t = media::SimMediaTransport::new_boxed();
    EXPECT_FALSE(t->is_networked());
    EXPECT_EQ(t->local_ticket(), "sim://local");
    EXPECT_TRUE(t->connect("anything"));
    for (uint64_t i = 0; i < 128; ++i) ASSERT_TRUE(t->send(frame(i)));
    EXPECT_FALSE(t->send(frame(128))) << "the 129th waiting frame is refused";
    media::MediaFrame invalid = frame(1);
    invalid.sender.clear();

    auto first = t->drain();
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.front().frame.sequence, 0u);
    EXPECT_FALSE(first.front().endpoint_id);
    EXPECT_EQ(t->drain(10).size(), 10u);
    // Draining 64 and then 10 has made room, so a refusal here comes from the empty sender and not
    // from a full queue.
    EXPECT_FALSE(t->send(invalid));
    auto rest = t->drain(1000);
    // 128 - 64 - 10 leaves 54 frames, sequences 74 to 127; asking for 1000 returns just those.
    ASSERT_EQ(rest.size(), 54u);
    EXPECT_EQ(rest.back().frame.sequence, 127u);
    EXPECT_TRUE(t->drain().empty());
}

TEST(media_SimTransport, BookkeepingHasNoDuplicates) {
    media::SimMediaTransport t;
    t.publish(MediaKind::Microphone);
    t.publish(MediaKind::Microphone);
    t.publish(MediaKind::Camera);
    t.unpublish(MediaKind::ScreenShare);
    t.unpublish(MediaKind::Camera);
    t.subscribe("u_a", MediaKind::Microphone);
    t.subscribe("u_a", MediaKind::Microphone);
    t.subscribe("u_a", MediaKind::Camera);
    EXPECT_EQ(t.bookkeeping().published, std::vector<MediaKind>{MediaKind::Microphone});
    EXPECT_EQ(t.bookkeeping().subscriptions.size(), 2u);
}
