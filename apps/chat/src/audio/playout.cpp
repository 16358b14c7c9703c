#include "audio/playout.hpp"

namespace audio {

std::optional<std::uint64_t> playout_time(std::optional<std::uint64_t> next_ns,
                                          std::uint64_t now_ns, const PlayoutConfig& config) {
    // Nothing queued, or the queue ran dry (the packet would already be late): start again
    // one target delay from now.
    if (!next_ns || *next_ns < now_ns) return now_ns + config.target_ns;
    if (*next_ns - now_ns > config.max_ahead_ns) return std::nullopt;
    return *next_ns;
}

}  // namespace audio
