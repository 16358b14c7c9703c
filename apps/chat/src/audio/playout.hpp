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
};

// `next_ns`: where the previous packet ended on the pipeline's running time (none for the
// first packet); `now_ns`: the running time at arrival. Gives the presentation time of this
// packet, or none when it is dropped because the buffer ahead is full.
std::optional<std::uint64_t> playout_time(std::optional<std::uint64_t> next_ns,
                                          std::uint64_t now_ns, const PlayoutConfig& config = {});

}  // namespace audio
