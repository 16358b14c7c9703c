#pragma once
// When a received audio packet is to be played: timing follows arrival, not the packet count,
// so a talker is heard again at once after any gap (mute, silence, loss, a rejoin, a late
// connection), and a burst can never build up a growing delay.

#include <cstdint>
#include <optional>

namespace audio {

struct PlayoutConfig {
    // A packet that starts (or restarts) the stream plays this long after it arrived: room
    // for the arrival jitter of the packets behind it.
    std::uint64_t target_ns = 40'000'000;
    // Packets queued further ahead than this are dropped, so the delay stays bounded.
    std::uint64_t max_ahead_ns = 100'000'000;
    // The length of one packet: what dropping one takes off the delay.
    std::uint64_t packet_ns = 20'000'000;
    // When every packet of a window arrived at least a packet plus this margin ahead of its
    // time, the stream carries a packet more delay than its jitter needs.
    std::uint64_t margin_ns = 5'000'000;
    std::uint32_t window = 50;  // packets: one second at 20 ms
};

// `next_ns`: where the previous packet ended on the pipeline's running time (none for the
// first packet); `now_ns`: the running time at arrival. Gives the presentation time of this
// packet, or none when it is dropped because the buffer ahead is full.
std::optional<std::uint64_t> playout_time(std::optional<std::uint64_t> next_ns,
                                          std::uint64_t now_ns, const PlayoutConfig& config = {});

// One received stream's timing. The delay a stream starts with, or that a burst leaves
// behind, is shed one packet per window while the arrivals show it is not needed: a stream
// that was late once (a stall, a slow frame) does not keep that delay for the rest of the
// call.
class Playout {
  public:
    explicit Playout(const PlayoutConfig& config = {}) : config_(config) {}

    // The presentation time of a packet arriving at `now_ns`, or none when it is dropped.
    std::optional<std::uint64_t> place(std::uint64_t now_ns);

    // Where the last placed packet ends; none before the first.
    std::optional<std::uint64_t> next_ns() const { return next_ns_; }
    // Whether the last placed packet started the stream afresh (its time is not where the
    // previous one ended).
    bool restarted() const { return restarted_; }

  private:
    PlayoutConfig config_;
    std::optional<std::uint64_t> next_ns_;
    bool restarted_ = false;
    std::uint32_t in_window_ = 0;
    std::uint64_t least_ahead_ns_ = 0;  // of the packets of the current window
};

}  // namespace audio
