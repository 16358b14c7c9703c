// Media-like traffic over loopback: our QUIC endpoint against a TLS 1.3 stream over TCP.
// Latency: 160-byte frames at 50 per second while 100 KB frames flow alongside at 2 MB/s on
// the same stream (as call audio shares a peer's stream with video). Throughput: 1 MB frames
// sent as fast as the stream takes them.
#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "frame_codec/frame_codec.hpp"
#include "p2p/endpoint.hpp"
#include "tls_identity.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Little-endian prefix, empty frames allowed. The limit leaves room for the 1,000,000-byte frames
// below.
constexpr frame_codec::FrameConfig kConfig{2'097'431, false, true};
constexpr size_t kSmall = 160;
constexpr size_t kBulk = 100 * 1000;
constexpr size_t kBig = 1000 * 1000;
constexpr auto kLatencyRun = 4s;
constexpr int kThroughputFrames = 96;

// Stored as the first payload byte, where Results::feed looks to tell the frames apart.
enum : uint8_t { SMALL = 1, BULK = 2, BIG = 3 };

// Sender and receiver run in one process and read the same monotonic clock, so their timestamps
// can be subtracted directly.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Puts the type in byte 0 and the send time in bytes 1 to 8, so size must be at least 9. The time
// is taken before the frame is handed to a transport, so waiting for room in `send` counts as
// latency.
std::vector<uint8_t> make_frame(uint8_t type, size_t size) {
    std::vector<uint8_t> payload(size, 0x33);
    payload[0] = type;
    int64_t t = now_ns();
    std::memcpy(payload.data() + 1, &t, sizeof t);
    return frame_codec::encode_wire_frame(payload, kConfig).value();
}

// What the receiving side saw, shared by both transports' receivers.
struct Results {
    // Guards all the fields below: the transport's receiving thread fills them while the measuring
    // thread waits on them or reads them.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<double> small_latency_ms;
    int big_frames = 0;
    Clock::time_point last_big;
    frame_codec::FrameDecoder decoder{kConfig};

    void feed(std::span<const uint8_t> bytes) {
        std::lock_guard lock(mu);
        (void)decoder.feed(bytes, [&](frame_codec::Frame&& f) {
            // Too short to hold the type and the timestamp.
            if (f.size() < 9) return true;
            // Bulk frames match neither branch: they are there to load the stream and aren't
            // measured.
            if (f[0] == SMALL) {
                int64_t sent;
                // Copied out because the timestamp starts at offset 1, which is not aligned for an
                // int64_t.
                std::memcpy(&sent, f.data() + 1, sizeof sent);
                small_latency_ms.push_back(double(now_ns() - sent) / 1e6);
            } else if (f[0] == BIG) {
                ++big_frames;
                last_big = Clock::now();
            }
            return true;
        });
        cv.notify_all();
    }
};

// Takes a copy so that sorting leaves the caller's samples in order. It picks the sample at the
// nearest rank without interpolating: with 200 samples, 0.50 gives index 100 and 0.99 gives index
// 197. No samples give -1.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Sends on a fixed schedule through `send` (which may wait for room); the small frames are
// marked urgent, as call audio is.
template <typename Send>
void run_latency_schedule(Send&& send) {
    auto start = Clock::now();
    auto next_small = start, next_bulk = start;
    while (Clock::now() - start < kLatencyRun) {
        auto now = Clock::now();
        if (now >= next_small) {
            send(make_frame(SMALL, kSmall), true);
            // Advances from the planned time, not from now, so a slow send doesn't shift the
            // schedule. Overdue frames go out on the following passes, one of each kind per pass,
            // as sleep_until returns at once for a time already past.
            next_small += 20ms;
        }
        if (now >= next_bulk) {
            send(make_frame(BULK, kBulk), false);
            next_bulk += 50ms;
        }
        std::this_thread::sleep_until(std::min(next_small, next_bulk));
    }
}

template <typename Send>
double run_throughput(Results& results, Send&& send) {
    auto start = Clock::now();
    for (int i = 0; i < kThroughputFrames; ++i) send(make_frame(BIG, kBig), false);
    std::unique_lock lock(results.mu);
    // Sending the last frame doesn't mean it has arrived, so the clock stops at the receiver's
    // last_big. The wait returns with the lock held again, which the reads below need.
    results.cv.wait_for(lock, 60s, [&] { return results.big_frames >= kThroughputFrames; });
    // If all 96 frames of 1 MB arrive within 2 seconds, the result is 48 MB/s. A run that times
    // out reports 0 instead of a rate from partial data.
    double seconds = std::chrono::duration<double>(results.last_big - start).count();
    return results.big_frames >= kThroughputFrames
               ? double(kThroughputFrames) * kBig / 1e6 / seconds
               : 0;
}

void print(const char* figure, const char* who, double value, const char* unit) {
    std::printf("bench: p2p.%s.%s %.3f %s\n", figure, who, value, unit);
}

// The same figures over every transport, so that they compare: `run` sets up a connection and
// hands the body the receiver's results and a send function.
template <typename Run>
bool measure(const char* who, Run& run) {
    // Each call of `run` builds a new connection and new Results, so the latency samples and the
    // throughput count don't mix. If the first set-up fails, the second is not tried.
    bool ok = run([who](Results& r, auto& send) {
        run_latency_schedule(send);
        // Lets frames still on their way arrive before the samples are read.
        std::this_thread::sleep_for(300ms);
        // The connection is still open and its receiver may still be adding samples.
        std::lock_guard lock(r.mu);
        print("latency_p50", who, percentile(r.small_latency_ms, 0.50), "ms");
        print("latency_p99", who, percentile(r.small_latency_ms, 0.99), "ms");
    });
    return ok && run([who](Results& r, auto& send) {
               print("throughput", who, run_throughput(r, send), "MB/s");
           });
}

// ---- ours ------------------------------------------------------------------------------

struct BenchReceiver : p2p::StreamReceiver {
    Results* results;
    explicit BenchReceiver(Results* r) : results(r) {}
    bool on_data(std::span<const uint8_t> bytes) override {
        results->feed(bytes);
        return true;
    }
    void on_end(bool) override {}
};

struct BenchHandler : p2p::ProtocolHandler {
    // Borrowed: the Results must outlive the handler and the receivers it hands out.
    Results* results;
    explicit BenchHandler(Results* r) : results(r) {}
    std::string debug_text() const override { return "Bench"; }
    std::unique_ptr<p2p::StreamReceiver> accept(const p2p::EndpointId&) override {
        return std::make_unique<BenchReceiver>(results);
    }
};

bool bench_ours() {
    p2p::EndpointOptions o;
    o.bind_address = "127.0.0.1";
    o.advertise_loopback_only = true;
    auto run = [&](auto&& body) {
        // Declared before the endpoints so that it is destroyed after them, because the handler
        // keeps a plain pointer to it.
        Results results;
        auto server =
            p2p::Endpoint::bind(o, {{"bench/0", std::make_shared<BenchHandler>(&results)}});
        auto client = p2p::Endpoint::bind(o, {});
        if (!server.ok() || !client.ok()) return false;
        auto stream = (*client)->open_stream((*server)->address_record(), "bench/0");
        auto send = [&](std::vector<uint8_t> bytes, bool urgent) {
            auto urgency = urgent ? p2p::Urgency::Urgent : p2p::Urgency::Normal;
            // Offers the same bytes again for as long as the queue is full. Any other answer ends
            // the wait and isn't passed on, so frames lost that way show up as missing at the
            // receiver.
            while (stream->offer(bytes, urgency) == p2p::OfferResult::Full)
                std::this_thread::sleep_for(200us);
        };
        body(results, send);
        return true;
    };
    return measure("ours", run);
}

// ---- TLS 1.3 over TCP ------------------------------------------------------------------

bool bench_tls_tcp() {
    // Made once and used by both runs, so key generation is not part of either.
    auto server_id = p2p::TlsIdentity::generate();
    auto client_id = p2p::TlsIdentity::generate();
    if (!server_id.ok() || !client_id.ok()) return false;

    auto run = [&](auto&& body) {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 1) != 0)
            return false;
        socklen_t len = sizeof addr;
        // The port was left at 0, so the system chose one. This reads it back into addr, which the
        // client's connect uses below.
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

        Results results;
        std::atomic<bool> server_ready{false};
        // The socket is already listening, so the client can connect before this thread reaches
        // accept. The thread captures locals by reference and must be joined before they go away.
        std::thread server([&] {
            int fd = accept(listener, nullptr, nullptr);
            int one = 1;
            // Turns off Nagle's algorithm, which could hold back a small frame until earlier data
            // is acknowledged and so distort the latency.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            gnutls_session_t s;
            gnutls_init(&s, GNUTLS_SERVER);
            gnutls_priority_set_direct(s, p2p::TLS_PRIORITY, nullptr);
            gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, (*server_id)->credentials());
            gnutls_transport_set_int(s, fd);
            int rv;
            do rv = gnutls_handshake(s);
            while (rv < 0 && !gnutls_error_is_fatal(rv));
            server_ready = rv == 0;
            std::vector<uint8_t> buf(256 * 1024);
            while (rv == 0) {
                ssize_t n = gnutls_record_recv(s, buf.data(), buf.size());
                if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
                // Zero is the peer's orderly close; other negative values end the loop as errors.
                if (n <= 0) break;
                // A record may hold part of a frame or pieces of two, which the decoder in Results
                // puts together.
                results.feed({buf.data(), size_t(n)});
            }
            gnutls_deinit(s);
            close(fd);
        });

        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        gnutls_session_t c;
        gnutls_init(&c, GNUTLS_CLIENT);
        gnutls_priority_set_direct(c, p2p::TLS_PRIORITY, nullptr);
        gnutls_credentials_set(c, GNUTLS_CRD_CERTIFICATE, (*client_id)->credentials());
        gnutls_transport_set_int(c, fd);
        int rv;
        do rv = gnutls_handshake(c);
        while (ok && rv < 0 && !gnutls_error_is_fatal(rv));
        ok = ok && rv == 0;
        if (ok) {
            // One byte stream in order: nothing can overtake.
            auto send = [&](std::vector<uint8_t> bytes, bool) {
                size_t off = 0;
                // One call may accept just part of the data, since a TLS record holds at most 16
                // KB of plaintext; a 1 MB frame therefore takes many passes.
                while (off < bytes.size()) {
                    ssize_t n = gnutls_record_send(c, bytes.data() + off, bytes.size() - off);
                    if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) continue;
                    // The body isn't told about a failed send. Its throughput wait then runs out
                    // and reports 0.
                    if (n < 0) return;
                    off += size_t(n);
                }
            };
            body(results, send);
        }
        // Announces the end of our data without waiting for the peer's own close message.
        gnutls_bye(c, GNUTLS_SHUT_WR);
        // Together with the close above, this ends the server's receive loop; without an end of
        // stream the join below could wait forever.
        shutdown(fd, SHUT_RDWR);
        server.join();
        gnutls_deinit(c);
        close(fd);
        close(listener);
        return ok;
    };
    return measure("tls_tcp", run);
}

}  // namespace

int main() {
    bool ok = bench_ours();
    // The call stands on the left of && so that the TLS figures are measured even when the first
    // benchmark failed.
    ok = bench_tls_tcp() && ok;
    return ok ? 0 : 1;
}
