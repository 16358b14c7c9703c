/*
 * Reads wall time in seconds, testing the sign first because the cast would turn -0.5 s into 0.
 */
#include "app/state/clock.hpp"

#include <chrono>

namespace app {

std::int64_t now_secs() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return kFallbackNowSecs;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

}  // namespace app
