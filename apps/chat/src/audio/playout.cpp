#include "audio/playout.hpp"

#include <algorithm>

namespace audio {

std::optional<std::uint64_t> playout_time(std::optional<std::uint64_t> next_ns,
                                          std::uint64_t now_ns, const PlayoutConfig& config) {
    // Nothing queued, or the queue ran dry (the packet would already be late): start again
    // one target delay from now.
    if (!next_ns || *next_ns < now_ns) return now_ns + config.target_ns;
    if (*next_ns - now_ns > config.max_ahead_ns) return std::nullopt;
    return *next_ns;
}

std::optional<std::uint64_t> Playout::place(std::uint64_t now_ns) {
    auto at = playout_time(next_ns_, now_ns, config_);
    if (!at) return std::nullopt;
    const bool restart = !next_ns_ || *at != *next_ns_;
    // A restart sets a new delay: the window that judges it starts with it.
    if (restart) in_window_ = 0;
    const std::uint64_t ahead = *at - now_ns;
    least_ahead_ns_ = in_window_ == 0 ? ahead : std::min(least_ahead_ns_, ahead);
    if (++in_window_ >= config_.window) {
        in_window_ = 0;
        if (least_ahead_ns_ >= config_.packet_ns + config_.margin_ns) return std::nullopt;
    }
    restarted_ = restart;
    next_ns_ = *at + config_.packet_ns;
    return at;
}

}  // namespace audio
