// Call audio over two real loopback endpoints in one process: how long a sound takes from
// the talker's microphone to the listener's speaker, and how soon a talker is heard after
// unmuting.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "two_member_call.hpp"

using Clock = std::chrono::steady_clock;
using two_member_call::Call;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Steps until the listener hears the talker; the milliseconds it took, or -1.
double until_heard(Call& call, int limit = 400) {
    auto start = Clock::now();
    for (int i = 0; i < limit; ++i) {
        call.step();
        if (call.b().heard_tone_from("u_ann")) return ms_since(start);
    }
    return -1;
}

// Steps until the listener has heard nothing of the tone for a while.
void until_quiet(Call& call) {
    for (int quiet = 0, i = 0; quiet < 12 && i < 400; ++i) {
        call.step();
        quiet = call.b().heard_tone_from("u_ann") ? 0 : quiet + 1;
    }
}

}  // namespace

int main() {
    Call call;
    if (!call.a().bound() || !call.b().bound()) return 1;
    call.b().set_muted(true);
    call.a().join();
    call.b().join();
    if (until_heard(call, 1000) < 0) return 1;

    // Mouth to ear: the tone is switched on at the microphone while the call runs.
    std::vector<double> mouth_to_ear;
    for (int round = 0; round < 30; ++round) {
        GstElement* tone =
            gst_bin_get_by_name(GST_BIN(call.a().app().mic_capture->pipeline()), "tone");
        if (tone == nullptr) return 1;
        g_object_set(tone, "volume", 0.0, nullptr);
        until_quiet(call);
        g_object_set(tone, "volume", 0.5, nullptr);
        gst_object_unref(tone);
        double ms = until_heard(call);
        if (ms >= 0) mouth_to_ear.push_back(ms);
    }

    // After unmute: three seconds muted, then talking again.
    std::vector<double> after_unmute;
    for (int round = 0; round < 3; ++round) {
        call.a().set_muted(true);
        for (int i = 0; i < 300; ++i) call.step();
        (void)call.b().heard_tone_from("u_ann");
        call.a().set_muted(false);
        double ms = until_heard(call);
        if (ms >= 0) after_unmute.push_back(ms);
    }

    std::printf("bench: call.audio_mouth_to_ear_ms.median %.1f ms\n",
                percentile(mouth_to_ear, 0.5));
    std::printf("bench: call.audio_mouth_to_ear_ms.p99 %.1f ms\n", percentile(mouth_to_ear, 0.99));
    std::printf("bench: call.audio_after_unmute_ms %.1f ms\n", percentile(after_unmute, 0.5));
    return mouth_to_ear.empty() || after_unmute.empty() ? 1 : 0;
}
