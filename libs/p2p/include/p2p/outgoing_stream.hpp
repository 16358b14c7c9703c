#pragma once
// The sending side of one outgoing connection's unidirectional stream. Thread-safe: any
// thread offers byte buffers, the endpoint's I/O thread writes them in order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace p2p {

struct QueueLimits {
    size_t max_items = 128;
    size_t max_bytes = 32 * 1024 * 1024;
};

struct StreamOptions {
    QueueLimits limits;
    // Written when nothing else was for this long, so that a quiet stream keeps its
    // connection from timing out; empty writes nothing.
    std::vector<uint8_t> keepalive;
    std::chrono::milliseconds keepalive_interval{5000};
    // Urgent buffers overtake only what still waits in the queue, never what QUIC was handed.
    // A stream that mixes them hands QUIC at most this much, once QUIC wrote what it had;
    // zero hands over whatever fits in flight, so a queue never holds more than its limits
    // while the congestion window grows.
    size_t handover_bytes = 0;
};

enum class OfferResult { Accepted, Full, Closed };

// Urgent buffers (call audio) go out before every normal one still waiting (video), so a
// small frame never queues behind large ones. Buffers are never split or merged.
enum class Urgency { Normal, Urgent };

class OutgoingStream {
  public:
    OutgoingStream(QueueLimits limits, std::function<void()> wake);

    // Never waits: a full queue refuses, an ended stream answers Closed.
    OfferResult offer(std::vector<uint8_t> bytes);
    OfferResult offer(std::vector<uint8_t> bytes, Urgency urgency);
    // Closes the connection at once; queued bytes are dropped.
    void close();

    bool is_closed() const;
    // The handshake completed (the peer proved the expected key) at some point.
    bool was_connected() const;
    // Why the stream ended, empty while it runs or after a requested close.
    std::string failure() const;

    // Used by the endpoint's I/O thread: urgent buffers first, then normal ones, at least one
    // buffer and then more while they fit `max_bytes`.
    std::vector<std::vector<uint8_t>> take(size_t max_bytes);
    bool close_requested() const;
    void mark_connected();
    void mark_ended(std::string failure);

  private:
    mutable std::mutex mu_;
    QueueLimits limits_;
    std::function<void()> wake_;
    std::deque<std::vector<uint8_t>> urgent_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t queued_bytes_ = 0;
    bool close_requested_ = false;
    bool ended_ = false;
    bool connected_ = false;
    std::string failure_;
};

}  // namespace p2p
