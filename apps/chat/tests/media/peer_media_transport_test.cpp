#include "media/peer_media_transport.hpp"
#include "test_support/env.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "media/media_protocol.hpp"
#include "media/ticket.hpp"
#include "p2p/address_record.hpp"

using namespace std::chrono_literals;

namespace {

// A clock that moves only when the test moves it, so back-off needs no sleeping and a slow
// machine cannot make a pause run out early.
struct TestClock {
    // Shared, so that moving the clock also moves it for functions handed out earlier; atomic,
    // since a transport may read it from another thread.
    std::shared_ptr<std::atomic<int64_t>> offset_ms = std::make_shared<std::atomic<int64_t>>(0);
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void advance(std::chrono::milliseconds d) { *offset_ms += d.count(); }
    // Captures the shared offset and the start by value, so the function may outlive the
    // TestClock. With make_peer's default argument it does: that clock is gone once the call ends.
    std::function<std::chrono::steady_clock::time_point()> fn() const {
        auto off = offset_ms;
        auto base = start;
        return [off, base] { return base + std::chrono::milliseconds(off->load()); };
    }
};

struct Peer {
    // The same queue goes to the endpoint, which puts frames in, and to the transport, which takes
    // them out. Tests look at it directly to see what has arrived without draining it.
    std::shared_ptr<media::IncomingQueue> incoming;
    std::unique_ptr<media::PeerMediaTransport> transport;
    std::string ticket() const { return *transport->local_ticket(); }
    std::string endpoint_id() const { return transport->endpoint().id().to_text(); }
};

// Binds to loopback without naming a port, so several peers can live in one test. The handshake
// limit decides how long an unanswered connection keeps its task, which the dead port and full
// queue tests set for themselves.
Peer make_peer(const TestClock& clock = {}, std::chrono::milliseconds handshake_timeout = 1500ms) {
    p2p::EndpointOptions o;
    o.bind_address = "127.0.0.1";
    o.advertise_loopback_only = true;
    o.handshake_timeout = handshake_timeout;
    Peer p;
    p.incoming = std::make_shared<media::IncomingQueue>();
    auto bound = media::bind_media_endpoint(p.incoming, o);
    // EXPECT, because ASSERT returns without a value and cannot be used in a function that returns
    // a Peer.
    EXPECT_TRUE(bound.ok()) << (bound.ok() ? "" : bound.message());
    media::PeerTransportOptions options;
    options.clock = clock.fn();
    p.transport =
        std::make_unique<media::PeerMediaTransport>(std::move(bound).value(), p.incoming, options);
    return p;
}

media::MediaFrame frame(std::string sender, uint64_t sequence, size_t payload = 160) {
    media::MediaFrame f;
    f.sender = std::move(sender);
    f.sequence = sequence;
    f.timestamp = media::timestamp_for(media::MediaKind::Microphone, sequence);
    // The payload repeats the low byte of the sequence, so comparing whole frames also notices a
    // payload that belongs to another frame.
    f.payload.assign(payload, uint8_t(sequence));
    return f;
}

// Calls the condition every 5 ms, so a condition with side effects, such as one that sends,
// repeats them. The last call after the deadline counts a change that came during the final sleep.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

// Gives back whatever has come when the time runs out, so callers have to check the size. It may
// also return more than count, since everything from the last drain is kept.
std::vector<media::ReceivedFrame> drain_until(Peer& p, size_t count,
                                              std::chrono::milliseconds limit = 5000ms) {
    std::vector<media::ReceivedFrame> got;
    eventually(
        [&] {
            for (auto& f : p.transport->drain()) got.push_back(std::move(f));
            return got.size() >= count;
        },
        limit);
    return got;
}

// A ticket for a port nobody listens on, named by a key nobody holds.
std::string dead_ticket() {
    // The peer lives only inside the inner block: its endpoint picks a free port, and leaving the
    // block gives the port up before the ticket is written.
    uint16_t port;
    {
        auto gone = make_peer();
        port = gone.transport->endpoint().port();
    }
    p2p::AddressRecord r;
    r.id.key.fill(7);
    r.ip_addrs = {"127.0.0.1:" + std::to_string(port)};
    return p2p::to_json(r);
}

}  // namespace

TEST(media_PeerTransport, AFrameArrivesTaggedWithTheSendersRealKey) {
    auto a = make_peer();
    auto b = make_peer();
    EXPECT_TRUE(a.transport->is_networked());
    ASSERT_TRUE(a.transport->connect(b.ticket()));
    ASSERT_TRUE(a.transport->send(frame("u_a", 0)));
    // The second frame is close to the payload limit, so it cannot travel in one datagram and has
    // to be put together again on arrival.
    ASSERT_TRUE(a.transport->send(frame("u_a", 1, 2'000'000)));
    auto got = drain_until(b, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame, frame("u_a", 0));
    EXPECT_EQ(got[1].frame, frame("u_a", 1, 2'000'000));
    // The endpoint id is the key the connection proved, the one A's ticket names.
    auto a_record = p2p::address_record_from_json(a.ticket());
    ASSERT_TRUE(a_record.ok());
    EXPECT_EQ(got[0].endpoint_id, a_record->id.to_text());
    EXPECT_EQ(got[0].endpoint_id, a.endpoint_id());
    EXPECT_EQ(got[0].endpoint_id, media::ticket_endpoint_id(a.ticket()));
    EXPECT_NE(got[0].endpoint_id, media::ticket_endpoint_id(b.ticket()));
    EXPECT_FALSE(media::ticket_endpoint_id("sim://local"));
}

TEST(media_PeerTransport, ConnectKnowsItsOwnKnownAndMalformedTickets) {
    auto a = make_peer();
    auto b = make_peer();
    // Its own ticket, a text that is no ticket and a record with a bad id are all refused, and
    // none of them leaves a peer behind.
    EXPECT_FALSE(a.transport->connect(a.ticket()));
    EXPECT_FALSE(a.transport->connect("sim://local"));
    EXPECT_FALSE(a.transport->connect(R"({"id":"zz","addrs":[]})"));
    EXPECT_EQ(a.transport->peer_count(), 0u);
    EXPECT_TRUE(a.transport->connect(b.ticket()));
    // Connecting again to a known peer succeeds but opens nothing new: one peer here, and one
    // incoming connection at the other end.
    EXPECT_TRUE(a.transport->connect(b.ticket()));
    EXPECT_EQ(a.transport->peer_count(), 1u);
    ASSERT_TRUE(a.transport->send(frame("u_a", 0)));
    ASSERT_EQ(drain_until(b, 1).size(), 1u);
    EXPECT_TRUE(
        eventually([&] { return b.transport->endpoint().stats().incoming_connections == 1; }));
}

TEST(media_PeerTransport, ATamperedTicketIdDeliversNothing) {
    auto a = make_peer();
    auto b = make_peer();
    auto record = p2p::address_record_from_json(b.ticket()).value();
    // One flipped bit in the key. The address still leads to b, but b cannot prove the altered
    // key, so no frame may be handed over.
    record.id.key[31] ^= 0x01;
    std::string tampered = p2p::to_json(record);
    ASSERT_TRUE(a.transport->connect(tampered));
    a.transport->send(frame("u_a", 0));
    // Keeps sending until the failed connection has ended its task and the peer is gone.
    ASSERT_TRUE(eventually([&] {
        a.transport->send(frame("u_a", 1));
        return !a.transport->has_peer(tampered);
    }));
    // Time for a frame that slipped through to show up; checking at once would prove little.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(b.transport->drain().empty());
}

TEST(media_PeerTransport, ADeadPortEndsTheTaskAndConnectRetriesWithBackOff) {
    TestClock clock;
    // The 300 ms are real time for the handshake to give up. Only the pauses between attempts
    // follow the test clock.
    auto a = make_peer(clock, 300ms);
    std::string dead = dead_ticket();
    ASSERT_TRUE(a.transport->connect(dead));
    ASSERT_TRUE(eventually([&] {
        a.transport->send(frame("u_a", 0));
        return !a.transport->has_peer(dead);
    }));
    // Retried after 250 ms, not on every step.
    EXPECT_FALSE(a.transport->connect(dead));
    clock.advance(260ms);
    ASSERT_TRUE(a.transport->connect(dead));
    EXPECT_TRUE(a.transport->has_peer(dead));

    // The second failure doubles the wait.
    ASSERT_TRUE(
        eventually([&] { return !a.transport->connect(dead) && !a.transport->has_peer(dead); }));
    clock.advance(260ms);
    EXPECT_FALSE(a.transport->connect(dead));
    // 260 ms were short of the doubled pause of 500 ms; together with these it is 520 ms, and
    // connecting is allowed again.
    clock.advance(260ms);
    EXPECT_TRUE(a.transport->connect(dead));
}

TEST(media_PeerTransport, DepartedMembersAreDroppedAndTheirConnectionsClosed) {
    auto a = make_peer();
    auto b = make_peer();
    auto c = make_peer();
    ASSERT_TRUE(a.transport->connect(b.ticket()));
    ASSERT_TRUE(a.transport->connect(c.ticket()));
    // One send goes to each connected peer, so b and c both receive this frame.
    ASSERT_TRUE(a.transport->send(frame("u_a", 0)));
    ASSERT_EQ(drain_until(b, 1).size(), 1u);
    ASSERT_EQ(drain_until(c, 1).size(), 1u);

    a.transport->retain_peers({c.ticket()});
    EXPECT_FALSE(a.transport->has_peer(b.ticket()));
    EXPECT_TRUE(
        eventually([&] { return b.transport->endpoint().stats().incoming_connections == 0; }));
    ASSERT_TRUE(a.transport->send(frame("u_a", 1)));
    ASSERT_EQ(drain_until(c, 1).size(), 1u);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(b.transport->drain().empty());

    // Leaving the call closes everyone.
    a.transport->retain_peers({});
    EXPECT_EQ(a.transport->peer_count(), 0u);
    // With no peer left there is nobody to take the frame, and send says so.
    EXPECT_FALSE(a.transport->send(frame("u_a", 2)));
    EXPECT_TRUE(
        eventually([&] { return c.transport->endpoint().stats().incoming_connections == 0; }));
}

TEST(media_PeerTransport, FramesFromKeysOfNoCurrentMemberNeverReachTheQueue) {
    auto a = make_peer();
    auto b = make_peer();
    auto stranger = make_peer();
    // Set before anyone connects, so from the start b takes frames only from a's key.
    b.transport->retain_peers({a.ticket()});
    ASSERT_TRUE(stranger.transport->connect(b.ticket()));
    ASSERT_TRUE(a.transport->connect(b.ticket()));
    // The stranger floods first; the member's frame still finds room.
    for (uint64_t i = 0; i < 300; ++i) (void)stranger.transport->send(frame("u_a", i));
    // An accepted send shows that the stranger still has a live peer with room in its queue.
    ASSERT_TRUE(eventually([&] { return stranger.transport->send(frame("u_a", 999)); }));
    ASSERT_TRUE(eventually([&] { return a.transport->send(frame("u_a", 1000)); }));
    auto got = drain_until(b, 1);
    ASSERT_FALSE(got.empty());
    // Both senders call themselves "u_a", so the name in the frame proves nothing; only the key of
    // the connection tells them apart.
    for (const auto& f : got) EXPECT_EQ(f.endpoint_id, a.endpoint_id());

    // Once the member leaves, their frames are dropped as well.
    b.transport->retain_peers({});
    ASSERT_TRUE(a.transport->send(frame("u_a", 1001)));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(b.transport->drain().empty());
    // The queue itself is empty as well: the frame was refused on arrival and not merely filtered
    // out by drain.
    EXPECT_EQ(b.incoming->size(), 0u);
}

TEST(media_PeerTransport, AFullPeerQueueDropsOnlyForThatPeer) {
    // The long handshake limit keeps the silent peer, and with it the full queue, in place for the
    // whole test.
    auto a = make_peer({}, 10'000ms);
    auto b = make_peer();
    // Nobody answers this address, so its queue only fills while the handshake is retried.
    p2p::AddressRecord silent;
    silent.id.key.fill(9);
    test_support::SilentUdpPort nobody;
    silent.ip_addrs = {nobody.address()};
    std::string stuck = p2p::to_json(silent);
    ASSERT_TRUE(a.transport->connect(stuck));
    for (uint64_t i = 0; i < media::PeerMediaTransport::PEER_QUEUE_FRAMES; ++i)
        ASSERT_TRUE(a.transport->send(frame("u_a", i)));
    // Send returns false when no peer takes the frame. Below, the same full queue no longer
    // matters, because b has room and one taker is enough.
    EXPECT_FALSE(a.transport->send(frame("u_a", 999))) << "every queue full";
    ASSERT_TRUE(a.transport->connect(b.ticket()));
    EXPECT_TRUE(a.transport->send(frame("u_a", 1000)));
    auto got = drain_until(b, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.sequence, 1000u);
}

TEST(media_PeerTransport, TheIncomingQueueStaysBoundedUnderAFlood) {
    auto a = make_peer();
    auto b = make_peer();
    ASSERT_TRUE(a.transport->connect(b.ticket()));
    // More frames than the incoming queue holds, with a pause after each hundred so that the
    // sender's queue does not drop most of them first.
    for (uint64_t i = 0; i < 400; ++i) {
        a.transport->send(frame("u_a", i, 1000));
        if (i % 100 == 99) std::this_thread::sleep_for(20ms);  // let the peer queue drain
    }
    ASSERT_TRUE(
        eventually([&] { return b.incoming->size() == media::IncomingQueue::FRAME_LIMIT; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(b.incoming->size(), media::IncomingQueue::FRAME_LIMIT);
    // Asks for 1000 and gets 64, the whole queue. Sequence 0 is still at the front, so a full
    // queue turns away new frames and keeps the old ones.
    auto first = b.transport->drain(1000);
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.front().frame.sequence, 0u);
}

TEST(media_PeerTransport, UndecodableFramesAreSkippedAndAFramingErrorEndsTheConnection) {
    auto b = make_peer();
    // A stranger speaking the protocol with a raw stream of its own.
    p2p::EndpointOptions o;
    o.bind_address = "127.0.0.1";
    o.advertise_loopback_only = true;
    // An endpoint without a transport on top, so the test can put bytes on the stream that a
    // transport would not send.
    auto stranger = p2p::Endpoint::bind(o, {}).value();
    auto record = p2p::address_record_from_json(b.ticket()).value();
    auto stream = stranger->open_stream(record, media::MEDIA_ALPN);
    auto wire = [](std::vector<uint8_t> payload) {
        return frame_codec::encode_wire_frame(payload, media::WIRE_FRAME_CONFIG).value();
    };
    auto good = *media::MediaFrame::encode(frame("u_x", 3));
    auto trailing = good;
    trailing.push_back(0);
    // Three payloads that are framed correctly but do not decode: an empty one, one with a
    // trailing byte and one of kind 3. Each is skipped by itself, so the good frame behind them
    // still arrives on the same connection.
    ASSERT_EQ(stream->offer(wire({})), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream->offer(wire(trailing)), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream->offer(wire({3, 0, 0})), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream->offer(wire(good)), p2p::OfferResult::Accepted);
    auto got = drain_until(b, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].frame.sequence, 3u);
    EXPECT_EQ(got[0].endpoint_id, stranger->id().to_text());

    // A prefix over the limit: the connection is closed and nothing after it is read. The
    // good frame rides in the same buffer, since the peer may close before a later offer.
    std::vector<uint8_t> oversized{0x18, 0x01, 0x20, 0x00};
    auto after = wire(good);
    // Read little-endian, the prefix is 0x00200118, or 2,097,432: one byte more than the largest
    // media frame.
    oversized.insert(oversized.end(), after.begin(), after.end());
    ASSERT_EQ(stream->offer(oversized), p2p::OfferResult::Accepted);
    EXPECT_TRUE(eventually([&] { return stream->is_closed(); }));
    EXPECT_TRUE(b.transport->drain().empty());
}

TEST(media_IncomingQueue, IsBoundedInFramesAndBytes) {
    // Room for 4 frames and 3000 bytes. A third payload of 1000 would bring the payloads to
    // exactly 3000 and is refused, while two of 10 still fit; the next one fails on the frame
    // count.
    media::IncomingQueue q(4, 3000);
    auto f = [](size_t n) { return media::ReceivedFrame{frame("u", 0, n), "id"}; };
    EXPECT_EQ(q.offer(f(1000)), media::IncomingQueue::Offer::Accepted);
    EXPECT_EQ(q.offer(f(1000)), media::IncomingQueue::Offer::Accepted);
    EXPECT_EQ(q.offer(f(1000)), media::IncomingQueue::Offer::Full);
    EXPECT_EQ(q.offer(f(10)), media::IncomingQueue::Offer::Accepted);
    EXPECT_EQ(q.offer(f(10)), media::IncomingQueue::Offer::Accepted);
    EXPECT_EQ(q.offer(f(10)), media::IncomingQueue::Offer::Full);
    // The oldest frames leave first, here the two of 1000 bytes, which frees enough room for
    // another large one.
    EXPECT_EQ(q.take(2).size(), 2u);
    EXPECT_EQ(q.offer(f(1000)), media::IncomingQueue::Offer::Accepted);
    // Closing throws away the frames still waiting, and later offers get Closed rather than Full,
    // so a caller can tell an ended queue from a busy one.
    q.close();
    EXPECT_EQ(q.offer(f(1)), media::IncomingQueue::Offer::Closed);
    EXPECT_TRUE(q.take(10).empty());
}
