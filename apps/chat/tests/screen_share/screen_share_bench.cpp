// The UI thread's share of one core while sharing a 1280 by 960 screen at 30 pictures per
// second: every sync offers the newest captured picture to the stream sender and sends what it
// makes. The capture itself runs on GStreamer's threads and is not counted (the UI thread's own
// CPU clock is measured). Prints "bench: <name> <value> <unit>".

#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    auto owned = chat_test::starter_app();
    app::ChatApp& chat = *owned;
    chat.media_wake = nullptr;
    // A desktop-like picture: a still background with one moving object.
    chat.media_devices.screen =
        "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=30/1 ! videoconvert ! "
        "videoscale ! video/x-raw,format=RGBA,width=1280,height=960 ! "
        "appsink name=sink sync=false max-buffers=2 drop=true";
    pelk_ui::testing::TestHost host(std::move(owned));
    if (!host.frame().ok()) return 1;
    chat.call_state.muted = true;
    chat.call_state.audio_only = true;
    chat.join_voice_channel("c_lounge", host.doc());
    chat.start_screen_share(pelk_ui::capture::CaptureGrant(0, -1, nullptr), 1280, 960,
                            std::nullopt);

    // Until the share is on and its first pictures went out.
    const auto warm = Clock::now();
    while (seconds_since(warm) < 10 && chat.media_sequence < 10) {
        chat.sync(host.doc());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!chat.call_state.sharing) {
        std::fprintf(stderr, "screen share: %s\n", chat.call_status.value_or("not on").c_str());
        return 1;
    }

    const std::uint64_t first = chat.media_sequence;
    const double cpu_start = thread_cpu_seconds();
    const auto start = Clock::now();
    while (seconds_since(start) < 4.0) {
        chat.sync(host.doc());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wall = seconds_since(start);
    const double pct = 100.0 * (thread_cpu_seconds() - cpu_start) / wall;
    std::fprintf(stderr, "screen share: %llu frames in %.1f s\n",
                 static_cast<unsigned long long>(chat.media_sequence - first), wall);
    std::printf("bench: media.screen_share_cpu_pct %.1f pct\n", pct);
    return 0;
}
