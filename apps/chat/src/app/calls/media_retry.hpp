#pragma once
// Reopening a capture or playback pipeline that failed while running: with a growing pause
// between attempts, so a broken device is not rebuilt every frame, and a status text that
// says what failed.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace app {

struct PipelineRetry {
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstPause{500};
    static constexpr std::chrono::milliseconds kLongestPause{8000};
    // A pipeline that delivered this long after opening counts as working again: a device
    // that fails after a few buffers every time still backs off.
    static constexpr std::chrono::milliseconds kSteadyAfter{3000};

    int failures = 0;
    std::optional<Clock::time_point> next_try;
    Clock::time_point opened_at{};
    // The status text the last failure set; cleared again once the pipeline runs.
    std::optional<std::string> status;

    bool may_open(Clock::time_point now) const { return !next_try || now >= *next_try; }

    // Notes a failure at `now` and gives the status text for `what` ("Microphone") failing
    // with `error`.
    std::string failed(const std::string& what, const std::string& error, Clock::time_point now) {
        failures = std::min(failures + 1, 16);
        auto pause = kFirstPause;
        for (int i = 1; i < failures && pause < kLongestPause; ++i) pause *= 2;
        next_try = now + std::min(pause, kLongestPause);
        status = what + " failed: " + error + ". Reopening it shortly.";
        return *status;
    }

    void opened(Clock::time_point now) { opened_at = now; }

    // The pipeline delivered media at `now`: the status goes, and once it has run steadily
    // the next failure starts at the shortest pause again.
    void ran(Clock::time_point now) {
        status.reset();
        if (now - opened_at >= kSteadyAfter) {
            failures = 0;
            next_try.reset();
        }
    }

    bool operator==(const PipelineRetry&) const = default;
};

}  // namespace app
