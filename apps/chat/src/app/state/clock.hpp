#pragma once
// The wall clock as the chat reads it.

#include <cstdint>

namespace app {

// "Message #{}" etc. fill in, and the fixed time of a clock that reads before the epoch.
inline constexpr std::int64_t kFallbackNowSecs = 1782477600;

// Whole seconds since the Unix epoch; 1782477600 when the clock reads before it.
std::int64_t now_secs();

}  // namespace app
