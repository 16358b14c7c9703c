/*
 * Runs real endpoints against each other over loopback UDP and checks delivery, peer identity,
 * refusals, queue limits and the server's caps on connections and handshakes. A server endpoint
 * routes one protocol to a handler, which gives every accepted connection a receiver; both write
 * to a shared inbox that the test polls. Hostile or broken peers are played by silent sockets,
 * replayed packets and a small relay that stops forwarding. The last test drives an outgoing
 * stream's queue directly, with no network.
 */
#include "p2p/endpoint.hpp"
#include "test_support/env.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr const char* kAlpn = "pelk-test/0";

// Collects what arrives on accepted streams, per remote key.
struct Inbox {
    // Guards all the fields below, which endpoint callbacks write while the test thread reads.
    std::mutex mu;
    // Holds one entry per delivered chunk, not per stream, so a long transfer fills many entries
    // with the same id.
    std::vector<std::pair<p2p::EndpointId, std::vector<uint8_t>>> received;
    int accepted = 0;
    int ended_clean = 0;
    int ended_broken = 0;

    // Takes the lock itself, so it must not be called by a thread that already holds the mutex.
    size_t bytes() {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (auto& [id, b] : received) n += b.size();
        return n;
    }
};

class Receiver : public p2p::StreamReceiver {
  public:
    Receiver(std::shared_ptr<Inbox> inbox, p2p::EndpointId from)
        : inbox_(std::move(inbox)), from_(from) {}
    // The span is copied into the inbox, so nothing here depends on how long the caller's buffer
    // lives.
    bool on_data(std::span<const uint8_t> bytes) override {
        std::lock_guard lock(inbox_->mu);
        inbox_->received.push_back({from_, {bytes.begin(), bytes.end()}});
        return true;
    }
    void on_end(bool clean) override {
        std::lock_guard lock(inbox_->mu);
        (clean ? inbox_->ended_clean : inbox_->ended_broken)++;
    }

  private:
    std::shared_ptr<Inbox> inbox_;
    p2p::EndpointId from_;
};

class Handler : public p2p::ProtocolHandler {
  public:
    explicit Handler(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
    std::string debug_text() const override { return "TestProtocol"; }
    // The remote id is stored in the receiver, which is how each later chunk gets its tag without
    // asking again.
    std::unique_ptr<p2p::StreamReceiver> accept(const p2p::EndpointId& remote) override {
        std::lock_guard lock(inbox_->mu);
        inbox_->accepted++;
        return std::make_unique<Receiver>(inbox_, remote);
    }

  private:
    std::shared_ptr<Inbox> inbox_;
};

p2p::EndpointOptions loopback_options() {
    p2p::EndpointOptions o;
    o.bind_address = "127.0.0.1";
    o.advertise_loopback_only = true;
    // Well below the five-second default of the polling helper, so a failing handshake can end
    // while a test still waits for it.
    o.handshake_timeout = 1500ms;
    return o;
}

// Without an inbox the endpoint gets no routes and serves as a pure client. On failure it records
// a test error and returns null, so callers assert on the pointer before using it.
std::shared_ptr<p2p::Endpoint> bind(std::shared_ptr<Inbox> inbox = nullptr,
                                    p2p::EndpointOptions options = loopback_options()) {
    std::vector<p2p::Route> routes;
    if (inbox) routes.push_back({kAlpn, std::make_shared<Handler>(inbox)});
    auto ep = p2p::Endpoint::bind(options, std::move(routes));
    EXPECT_TRUE(ep.ok()) << (ep.ok() ? "" : ep.message());
    return ep.ok() ? *ep : nullptr;
}

// Polls a condition for at most the given time; the tests bound every wait this way.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // Checks once more after the deadline, so a thread that slept past it on a busy machine still
    // sees a result that has arrived.
    return cond();
}

}  // namespace

TEST(p2p_Endpoint, BytesArriveTaggedWithTheSendersRealKey) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    auto client = bind();
    ASSERT_TRUE(server && client);
    // With loopback-only advertising, exactly one address is expected, carrying the port that was
    // actually bound.
    EXPECT_EQ(server->address_record().ip_addrs,
              std::vector<std::string>{"127.0.0.1:" + std::to_string(server->port())});

    auto stream = client->open_stream(server->address_record(), kAlpn);
    // The extra 17 bytes make the size no round multiple of a buffer, so a short last piece is
    // covered too.
    std::vector<uint8_t> big(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    // Three bytes go first so that the final comparison also proves the order of the two offers.
    EXPECT_EQ(stream->offer({1, 2, 3}), p2p::OfferResult::Accepted);
    EXPECT_EQ(stream->offer(big), p2p::OfferResult::Accepted);
    ASSERT_TRUE(eventually([&] { return inbox->bytes() == 3 + big.size(); }));
    EXPECT_TRUE(stream->was_connected());

    std::lock_guard lock(inbox->mu);
    std::vector<uint8_t> all;
    // Chunk borders are not fixed, so the chunks are joined before comparing; only their order and
    // owner matter.
    for (auto& [id, bytes] : inbox->received) {
        EXPECT_EQ(id, client->id());
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    ASSERT_EQ(all.size(), 3 + big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), all.begin() + 3));
    EXPECT_EQ(inbox->accepted, 1);
}

TEST(p2p_Endpoint, AWrongKeyInTheRecordDeliversNothing) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    auto client = bind();
    ASSERT_TRUE(server && client);
    p2p::AddressRecord tampered = server->address_record();
    // Flips one bit of the expected key but keeps the address, so the client reaches a live server
    // that holds a different key.
    tampered.id.key[5] ^= 0x40;
    auto stream = client->open_stream(tampered, kAlpn);
    stream->offer({9, 9, 9});
    ASSERT_TRUE(eventually([&] { return stream->is_closed(); }));
    EXPECT_FALSE(stream->was_connected());
    EXPECT_NE(stream->failure().find("does not match"), std::string::npos) << stream->failure();
    // Once the stream has ended, an offer is turned away instead of being queued for nothing.
    EXPECT_EQ(stream->offer({1}), p2p::OfferResult::Closed);
    // Something that must not happen cannot be polled for, so the test leaves a short time for
    // stray bytes to arrive before it checks.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(inbox->bytes(), 0u);
    EXPECT_EQ(inbox->accepted, 0);
}

TEST(p2p_Endpoint, AnUnknownProtocolIsRefused) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    auto client = bind();
    ASSERT_TRUE(server && client);
    // The server routes only kAlpn, so this name has no handler, and the handler's accept count
    // must stay at zero.
    auto stream = client->open_stream(server->address_record(), "other/1");
    stream->offer({1});
    ASSERT_TRUE(eventually([&] { return stream->is_closed(); }));
    EXPECT_FALSE(stream->was_connected());
    EXPECT_EQ(inbox->accepted, 0);
}

TEST(p2p_Endpoint, ADeadPortEndsTheStream) {
    auto client = bind();
    ASSERT_TRUE(client);
    uint16_t dead_port;
    {
        // Borrows a port the system has just given out; the endpoint goes away at the end of this
        // block and leaves nothing listening there.
        auto gone = bind();
        dead_port = gone->port();
    }
    p2p::AddressRecord record{client->id(), {"127.0.0.1:" + std::to_string(dead_port)}};
    // Makes the id differ from the client's own, so the stream has to fail because of the dead
    // port and not because it points at itself.
    record.id.key[0] ^= 1;
    auto stream = client->open_stream(record, kAlpn);
    ASSERT_TRUE(eventually([&] { return stream->is_closed(); }));
    EXPECT_FALSE(stream->was_connected());
    EXPECT_FALSE(stream->failure().empty());
}

TEST(p2p_Endpoint, LaterAddressesAreTriedWhenTheFirstFails) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    auto client = bind();
    ASSERT_TRUE(server && client);
    p2p::AddressRecord record = server->address_record();
    // A silent port first, then the real one, as an interface address before loopback would be.
    test_support::SilentUdpPort silent;
    // Inserted at the front, so the real address is only the second one in the record.
    record.ip_addrs.insert(record.ip_addrs.begin(), silent.address());
    auto stream = client->open_stream(record, kAlpn);
    stream->offer({5});
    // Allows more than the usual five seconds, as the attempt on the silent port has to be given
    // up first.
    ASSERT_TRUE(eventually([&] { return inbox->bytes() == 1; }, 8000ms));
}

TEST(p2p_Endpoint, ClosingTheStreamClosesTheConnection) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    auto client = bind();
    ASSERT_TRUE(server && client);
    auto stream = client->open_stream(server->address_record(), kAlpn);
    stream->offer({1});
    ASSERT_TRUE(eventually([&] { return inbox->bytes() == 1; }));
    stream->close();
    ASSERT_TRUE(eventually([&] { return stream->is_closed(); }));
    // A close that the caller asked for is not reported as a failure, unlike the dead port above.
    EXPECT_TRUE(stream->failure().empty());
    ASSERT_TRUE(eventually([&] { return server->stats().incoming_connections == 0; }));
    std::lock_guard lock(inbox->mu);
    // Either kind of ending is accepted, but the receiver must be told exactly once.
    EXPECT_EQ(inbox->ended_clean + inbox->ended_broken, 1);
}

TEST(p2p_Endpoint, QueuesAreBoundedInCountAndBytes) {
    auto client = bind();
    ASSERT_TRUE(client);
    // An address nobody answers keeps the queue from draining.
    test_support::SilentUdpPort silent;
    p2p::AddressRecord nowhere{client->id(), {silent.address()}};
    nowhere.id.key[0] ^= 1;
    p2p::StreamOptions options;
    // At most four buffers and 1000 bytes may wait.
    options.limits = {4, 1000};
    auto stream = client->open_stream(nowhere, kAlpn, options);
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(600)), p2p::OfferResult::Accepted);
    // 600 + 600 is 1200 bytes, above the limit of 1000. The refused buffer takes up no room, so
    // the smaller ones after it still fit.
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(600)), p2p::OfferResult::Full);
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(100)), p2p::OfferResult::Accepted);
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(100)), p2p::OfferResult::Accepted);
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(100)), p2p::OfferResult::Accepted);
    // The queue now holds 600 + 3 * 100 = 900 bytes in four buffers. One more byte would fit the
    // byte limit, so it is the count that refuses it.
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(1)), p2p::OfferResult::Full);
    stream->close();
    EXPECT_EQ(stream->offer(std::vector<uint8_t>(1)), p2p::OfferResult::Closed);
}

// Opens 4 * 12 = 48 connections against a server expected to hold 32, with at most 8 handshakes at
// a time.
TEST(p2p_Endpoint, CapsHoldUnderAFloodOfConnections) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    ASSERT_TRUE(server);
    // Several clients open many connections at once, more than the server takes.
    std::vector<std::shared_ptr<p2p::Endpoint>> clients;
    std::vector<std::shared_ptr<p2p::OutgoingStream>> streams;
    auto patient = loopback_options();
    // Clients turned away at first need time to send again, and the usual 1500 ms could run out
    // before a handshake slot is free.
    patient.handshake_timeout = 8000ms;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(bind(nullptr, patient));
        ASSERT_TRUE(clients.back());
        for (int k = 0; k < 12; ++k) {
            streams.push_back(clients.back()->open_stream(server->address_record(), kAlpn));
            streams.back()->offer({1});
        }
    }
    ASSERT_TRUE(eventually(
        [&] {
            // Settled means that each stream has either connected or ended; counting earlier would
            // miss handshakes still under way.
            for (auto& s : streams)
                if (!s->is_closed() && !s->was_connected()) return false;
            return true;
        },
        30000ms));
    auto stats = server->stats();
    EXPECT_LE(stats.most_incoming_connections, 32u);
    EXPECT_LE(stats.most_handshakes, 8u);
    // Shows that the flood really pushed against a limit, without which the two checks above would
    // prove little.
    EXPECT_GT(stats.refused_packets, 0u);
    size_t connected = 0;
    // Each true result adds one, and streams that connected but have since closed are left out.
    for (auto& s : streams) connected += s->was_connected() && !s->is_closed();
    // Retried first packets get in as earlier handshakes finish, up to the connection cap.
    EXPECT_EQ(connected, 32u);
}

TEST(p2p_Endpoint, HalfOpenHandshakesFromUnvalidatedAddressesHoldNoSlot) {
    auto inbox = std::make_shared<Inbox>();
    auto server = bind(inbox);
    ASSERT_TRUE(server);

    // A real client's first packet, caught by a socket that never answers.
    int trap = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so the system picks a free one, and getsockname reads it back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(trap, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(trap, reinterpret_cast<sockaddr*>(&addr), &len);
    // Limits the wait to five seconds, so a missing packet fails the assertion instead of hanging
    // the test.
    timeval wait{5, 0};
    setsockopt(trap, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto client = bind();
    // Pairs the server's id with the trap's port, so the client writes a first packet meant for
    // the server but sends it to the trap.
    p2p::AddressRecord decoy{server->id(), {"127.0.0.1:" + std::to_string(ntohs(addr.sin_port))}};
    auto caught_stream = client->open_stream(decoy, kAlpn);
    // Larger than any UDP datagram, so the packet is caught whole; it is then cut to the size
    // received.
    std::vector<uint8_t> initial(65536);
    ssize_t n = ::recv(trap, initial.data(), initial.size(), 0);
    ASSERT_GT(n, 0);
    initial.resize(static_cast<size_t>(n));

    // Replayed from many ports that never finish the handshake: more than the slots.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server->port());
    // The sockets stay open until the end of the test. Each therefore keeps its own source port,
    // and the server sees twenty different addresses.
    std::vector<int> flood;
    for (int i = 0; i < 20; ++i) {
        flood.push_back(::socket(AF_INET, SOCK_DGRAM, 0));
        ::sendto(flood.back(), initial.data(), initial.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
    }
    ASSERT_TRUE(eventually([&] { return server->stats().retry_packets >= 20; }));
    // Checked before the real client connects, because its handshake would raise this count.
    EXPECT_EQ(server->stats().most_handshakes, 0u);

    // A real client still gets in at once, through its own address validation.
    auto stream = client->open_stream(server->address_record(), kAlpn);
    stream->offer({1, 2, 3});
    EXPECT_TRUE(eventually([&] { return inbox->bytes() == 3; }));
    EXPECT_TRUE(stream->was_connected());
    for (int fd : flood) ::close(fd);
    ::close(trap);
}

// A UDP relay between one client and a server that passes the server's first answer (the
// address validation), the client's packets until then and its first one that carries the
// token, then drops everything: a client that proved its address and went silent
// mid-handshake. A resend of the first Initial, still without a token, may arrive after the
// answer on a busy machine; it is dropped, or the token would never reach the server.
class GoesSilentAfterRetry {
  public:
    // The sockets and the server address are set before the thread starts, since the relay loop
    // uses them at once.
    explicit GoesSilentAfterRetry(uint16_t server_port) {
        front_ = loopback_socket();
        back_ = loopback_socket();
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(server_port);
        thread_ = std::thread([this] { relay(); });
    }
    ~GoesSilentAfterRetry() {
        // Order matters: the flag lets the loop end, the join waits for it, and only then are the
        // sockets closed, so the thread never uses a closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(front_);
        ::close(back_);
    }
    uint16_t port() const {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(front_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

  private:
    // The token length of a QUIC version 1 Initial packet; 0 for any other packet.
    static uint64_t initial_token_length(std::span<const uint8_t> p) {
        // The mask keeps the header-form bit and the two type bits and skips the rest. A first
        // byte of 0xC3 gives 0x80 and passes, while 0xE3, a Handshake packet, gives 0xA0 and does
        // not.
        if (p.size() < 7 || (p[0] & 0xB0) != 0x80) return 0;  // long header, Initial
        size_t at = 5;                                        // past the version
        // Steps over the two connection ids, each a length byte followed by that many bytes. An
        // 8-byte id moves the position from 5 to 14. The bounds are checked before each length is
        // read, so a cut-off packet yields 0.
        for (int cid = 0; cid < 2; ++cid) {
            if (at >= p.size()) return 0;
            at += 1 + p[at];
        }
        if (at >= p.size()) return 0;
        // QUIC's variable-length integers keep their size in the top two bits of the first byte,
        // giving 1, 2, 4 or 8 bytes. For 0x40 0x4A that is 2 bytes, and the value is (0 << 8) |
        // 0x4A = 74.
        size_t bytes = size_t(1) << (p[at] >> 6);
        if (at + bytes > p.size()) return 0;
        uint64_t length = p[at] & 0x3F;
        for (size_t i = 1; i < bytes; ++i) length = (length << 8) | p[at + i];
        return length;
    }

    static int loopback_socket() {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A receive gives up after 20 ms, so the relay loop regularly returns to check its stop
        // flag.
        timeval wait{0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        return fd;
    }
    // One thread serves both directions in turn. The read from the client side does not block, and
    // the read from the server side waits up to 20 ms, which keeps the loop from spinning.
    void relay() {
        std::vector<uint8_t> buf(65536);
        sockaddr_in client{};
        // The two flags only ever go from false to true. Together they move the relay from passing
        // everything, through waiting for the token, to dropping everything.
        bool answered = false, token_sent = false;
        while (!stop_) {
            socklen_t len = sizeof client;
            ssize_t n = ::recvfrom(front_, buf.data(), buf.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&client), &len);
            if (n > 0 && !token_sent) {
                bool with_token = initial_token_length({buf.data(), size_t(n)}) > 0;
                // Before the answer any client packet passes; after it, only one with a token
                // does. A late resend without a token is dropped and leaves token_sent false, so
                // the relay goes on waiting.
                if (!answered || with_token)
                    ::sendto(back_, buf.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&server_),
                             sizeof server_);
                token_sent = answered && with_token;
            }
            // Still read after the answer has been passed on, so later server packets are taken
            // off the socket and dropped.
            n = ::recv(back_, buf.data(), buf.size(), 0);
            if (n > 0 && !answered) {
                ::sendto(front_, buf.data(), size_t(n), 0, reinterpret_cast<sockaddr*>(&client),
                         sizeof client);
                answered = true;
            }
        }
    }

    int front_ = -1;
    int back_ = -1;
    sockaddr_in server_{};
    // Atomic because the destructor sets it on one thread while the relay reads it on another.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(p2p_Endpoint, AValidatedClientThatGoesSilentFreesItsHandshakeSlotAfterTheTimeout) {
    auto inbox = std::make_shared<Inbox>();
    auto options = loopback_options();
    // With a single slot, one stalled handshake is enough to keep every other client out.
    options.max_handshakes = 1;
    options.handshake_timeout = 500ms;
    auto server = bind(inbox, options);
    ASSERT_TRUE(server);

    GoesSilentAfterRetry relay(server->port());
    auto silent = bind();
    ASSERT_TRUE(silent);
    // Carries the server's id with the relay's port, so the handshake is meant for the real server
    // and only the path is broken.
    p2p::AddressRecord through_relay{server->id(), {"127.0.0.1:" + std::to_string(relay.port())}};
    auto half_open = silent->open_stream(through_relay, kAlpn);
    half_open->offer({9});
    // Waits until the silent client really holds the slot; connecting the second client earlier
    // would prove nothing.
    ASSERT_TRUE(eventually([&] { return server->stats().most_handshakes == 1; }));
    EXPECT_GE(server->stats().retry_packets, 1u);

    // The only handshake slot is held; a patient client gets in once it is freed.
    auto patient = loopback_options();
    // Far longer than the server's 500 ms timeout, so this client is still trying when the slot is
    // freed.
    patient.handshake_timeout = 8000ms;
    auto client = bind(nullptr, patient);
    ASSERT_TRUE(client);
    auto stream = client->open_stream(server->address_record(), kAlpn);
    stream->offer({1, 2, 3});
    EXPECT_TRUE(eventually([&] { return inbox->bytes() == 3; }, 8000ms));
    std::lock_guard lock(inbox->mu);
    // Only the second client reaches the handler; the half-open one never counts as accepted.
    EXPECT_EQ(inbox->accepted, 1);
}

TEST(p2p_OutgoingStream, UrgentBuffersOvertakeWaitingNormalOnesWhole) {
    // Allows eight buffers and 1 MiB. No endpoint drains this stream, so buffers leave only
    // through the take call below.
    p2p::OutgoingStream stream({8, 1 << 20}, nullptr);
    ASSERT_EQ(stream.offer({'v', '1'}), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream.offer({'v', '2'}), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream.offer({'a', '1'}, p2p::Urgency::Urgent), p2p::OfferResult::Accepted);
    ASSERT_EQ(stream.offer({'a', '2'}, p2p::Urgency::Urgent), p2p::OfferResult::Accepted);
    std::vector<std::vector<uint8_t>> expected = {{'a', '1'}, {'a', '2'}, {'v', '1'}, {'v', '2'}};
    // Urgent buffers come out first, and each kind keeps its own order. Taking all four also
    // empties the queue, so the count below starts from zero.
    EXPECT_EQ(stream.take(1 << 20), expected);
    // One limit for both kinds together.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(stream.offer({1}), p2p::OfferResult::Accepted);
    EXPECT_EQ(stream.offer({2}, p2p::Urgency::Urgent), p2p::OfferResult::Accepted);
    // Seven normal buffers and one urgent one make eight, so being urgent does not get a ninth
    // past the limit.
    EXPECT_EQ(stream.offer({2}, p2p::Urgency::Urgent), p2p::OfferResult::Full);
}
