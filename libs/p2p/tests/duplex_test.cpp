// A connection that carries answers back, and endpoints named by a key held outside them.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "p2p/endpoint.hpp"

using namespace std::chrono_literals;

namespace {

constexpr const char* kAlpn = "pelk-duplex-test/0";

// Shared between the test thread and the receivers' callbacks; every access to its fields goes
// through the mutex.
struct Seen {
    std::mutex mu;
    std::vector<uint8_t> bytes;
    std::vector<p2p::EndpointId> remotes;
    bool ended = false;
    size_t size() {
        std::lock_guard lock(mu);
        return bytes.size();
    }
};

class Collect : public p2p::StreamReceiver {
  public:
    // An echo of a long transfer answers in pieces of at least `piece` bytes (the last one
    // once `total` have arrived): the stream's queue holds a bounded number of buffers, and one
    // answer per received packet would overrun it on a busy machine.
    Collect(std::shared_ptr<Seen> seen, std::shared_ptr<p2p::OutgoingStream> echo = nullptr,
            size_t piece = 1, size_t total = 0)
        : seen_(std::move(seen)), echo_(std::move(echo)), piece_(piece), total_(total) {}
    // Records the bytes first, then echoes them if a reply stream was given. The inner scope
    // releases the lock before the offer, so the mutex is never held while calling into the
    // stream.
    bool on_data(std::span<const uint8_t> bytes) override {
        {
            std::lock_guard lock(seen_->mu);
            seen_->bytes.insert(seen_->bytes.end(), bytes.begin(), bytes.end());
        }
        if (!echo_) return true;
        received_ += bytes.size();
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        // With 16 KiB pieces and a total of 614400 bytes, full pieces alone could leave a tail
        // unsent, since 614400 / 16384 is 37.5; reaching the total flushes it. With the defaults
        // of 1 and 0, any non-empty chunk is answered at once.
        if (pending_.size() >= piece_ || received_ == total_) {
            EXPECT_EQ(echo_->offer(std::move(pending_)), p2p::OfferResult::Accepted);
            // A moved-from vector has no guaranteed content, so it is emptied before it collects
            // the next piece.
            pending_.clear();
        }
        return true;
    }
    void on_end(bool) override {
        std::lock_guard lock(seen_->mu);
        seen_->ended = true;
    }

  private:
    std::shared_ptr<Seen> seen_;
    std::shared_ptr<p2p::OutgoingStream> echo_;
    size_t piece_, total_, received_ = 0;
    std::vector<uint8_t> pending_;
};

// Answers every byte it is sent.
class Echo : public p2p::DuplexHandler {
  public:
    explicit Echo(std::shared_ptr<Seen> seen, size_t piece = 1, size_t total = 0)
        : seen_(std::move(seen)), piece_(piece), total_(total) {}
    std::string debug_text() const override { return "Echo"; }
    // Notes who connected, then hands the reply stream to a collector that writes to the same
    // record, so one object shows both the remote keys and the bytes.
    std::unique_ptr<p2p::StreamReceiver> accept_duplex(
        const p2p::EndpointId& remote, std::shared_ptr<p2p::OutgoingStream> reply) override {
        std::lock_guard lock(seen_->mu);
        seen_->remotes.push_back(remote);
        return std::make_unique<Collect>(seen_, std::move(reply), piece_, total_);
    }

  private:
    std::shared_ptr<Seen> seen_;
    size_t piece_, total_;
};

// A key pair kept by the test, as a device identity keeps its own.
struct HeldKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    HeldKey() {
        // Must come before the key pair is made. A constructor cannot return an error, so failure
        // ends the process.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }
    p2p::EndpointKey key() {
        p2p::EndpointKey k;
        std::copy(pk, pk + 32, k.id.key.begin());
        // The callback captures this object and reads the secret key from it at each signature, so
        // the HeldKey must stay in place and outlive the endpoint that uses it.
        k.sign = [this](std::span<const uint8_t> m) {
            std::array<uint8_t, 64> sig{};
            crypto_sign_detached(sig.data(), nullptr, m.data(), m.size(), sk);
            return sig;
        };
        return k;
    }
};

p2p::EndpointOptions loopback() {
    p2p::EndpointOptions o;
    o.bind_address = "127.0.0.1";
    o.advertise_loopback_only = true;
    // Generous: a sanitizer build on a loaded machine can take seconds for a handshake, and no
    // test here is about a peer that never answers.
    o.handshake_timeout = 10s;
    return o;
}

// Calls the condition without holding any lock, so conditions take the mutexes they need
// themselves.
bool eventually(const std::function<bool()>& cond) {
    auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look, in case the condition came true during the final sleep.
    return cond();
}

}  // namespace

TEST(p2p_Duplex, TheServerAnswersOnTheSameConnectionUnderTheHeldKeys) {
    constexpr size_t kBig = 600 * 1024;
    // Declared before the endpoints and so destroyed after them, which keeps the signing callbacks
    // valid.
    HeldKey server_key, client_key;
    auto at_server = std::make_shared<Seen>();
    auto server = p2p::Endpoint::bind_with_key(
        loopback(), {{kAlpn, std::make_shared<Echo>(at_server, 16 * 1024, kBig)}},
        server_key.key());
    auto client = p2p::Endpoint::bind_with_key(loopback(), {}, client_key.key());
    ASSERT_TRUE(server.ok()) << server.message();
    ASSERT_TRUE(client.ok()) << client.message();
    EXPECT_TRUE(std::equal(server_key.pk, server_key.pk + 32, (*server)->id().key.begin()));

    auto at_client = std::make_shared<Seen>();
    auto stream = (*client)->open_duplex((*server)->address_record(), kAlpn,
                                         std::make_unique<Collect>(at_client));
    std::vector<uint8_t> big(kBig);
    // The pattern repeats only every 256 bytes, because 13 is odd, so swapped or shifted bytes
    // show up in the comparison.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    // The vector is passed without a move, as it is needed again to compare with the echo.
    ASSERT_EQ(stream->offer(big), p2p::OfferResult::Accepted);
    ASSERT_TRUE(eventually([&] { return at_client->size() == big.size(); }));
    {
        std::lock_guard lock(at_client->mu);
        EXPECT_EQ(at_client->bytes, big);
    }
    // Being the last local, this lock is released before the streams and endpoints are destroyed,
    // so callbacks during their shutdown can still take the mutex.
    std::lock_guard lock(at_server->mu);
    ASSERT_EQ(at_server->remotes.size(), 1u);
    EXPECT_EQ(at_server->remotes[0], (*client)->id());
}

TEST(p2p_Duplex, ClosingTheClientEndsBothSides) {
    auto at_server = std::make_shared<Seen>();
    auto server = p2p::Endpoint::bind(loopback(), {{kAlpn, std::make_shared<Echo>(at_server)}});
    auto client = p2p::Endpoint::bind(loopback(), {});
    ASSERT_TRUE(server.ok() && client.ok());
    auto at_client = std::make_shared<Seen>();
    auto stream = (*client)->open_duplex((*server)->address_record(), kAlpn,
                                         std::make_unique<Collect>(at_client));
    stream->offer({1, 2, 3});
    // The full round trip shows that both directions are up before the close, so the end signals
    // belong to a working connection.
    ASSERT_TRUE(eventually([&] { return at_client->size() == 3; }));
    stream->close();
    EXPECT_TRUE(eventually([&] {
        // Holding both locks cannot deadlock with the callbacks above, as each of them takes only
        // one.
        std::lock_guard a(at_server->mu);
        std::lock_guard b(at_client->mu);
        return at_server->ended && at_client->ended;
    }));
}
