/*
 * Plays short tones without anyone waiting for them: each gets its own pipeline, owned by a
 * detached thread that sleeps, stops it and drops it. The caller receives a weak watch, which
 * turns empty once the last strong reference is gone. CallTones puts a cached GStreamer probe in
 * front, so a machine where it does not initialise stays silent.
 */
#include "audio/call_tones.hpp"

#include <gst/gst.h>

#include <chrono>
#include <thread>

#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"

namespace audio {

struct ToneWatch::Weak {
    GWeakRef ref;
};

ToneWatch::ToneWatch(GstElement* pipeline) : weak_(std::make_unique<Weak>()) {
    g_weak_ref_init(&weak_->ref, pipeline);
}
ToneWatch::ToneWatch(ToneWatch&&) noexcept = default;
ToneWatch& ToneWatch::operator=(ToneWatch&& other) noexcept {
    if (this != &other) {
        if (weak_) g_weak_ref_clear(&weak_->ref);
        weak_ = std::move(other.weak_);
    }
    return *this;
}
ToneWatch::~ToneWatch() {
    if (weak_) g_weak_ref_clear(&weak_->ref);
}

ElementRef ToneWatch::upgrade() const {
    if (!weak_) return {};
    // g_weak_ref_get returns a new strong reference or null, and ElementRef adopts it without
    // adding another.
    return ElementRef(static_cast<GstElement*>(g_weak_ref_get(&weak_->ref)));
}

std::optional<ToneWatch> play_tone_pipeline(const std::string& launch) {
    auto pipeline = parse_pipeline(launch);
    if (!pipeline.ok()) return std::nullopt;
    GstElement* element = pipeline->get();
    gst_element_set_state(element, GST_STATE_PLAYING);  // whatever it answers
    // Registered while this function still owns the pipeline; after the move below the thread may
    // release it.
    ToneWatch watch(element);
    // The stop thread holds the only strong reference: the pipeline lives until it has been
    // set to NULL, and no caller has to keep it.
    std::thread([owned = std::move(pipeline).value()]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(kToneStopMs));
        gst_element_set_state(owned.get(), GST_STATE_NULL);
    }).detach();
    return watch;
}

void play_call_tone(bool enabled, bool leave) {
    if (!enabled) return;
    (void)play_tone_pipeline(tone_launch(leave ? kLeaveToneHz : kJoinToneHz));
}

bool CallTones::enabled() {
    // A failed probe is stored as false too, so it is not repeated.
    if (!probed) probed = probe_gstreamer();
    return *probed;
}

CallTones make_call_tones() {
    return CallTones{};
}

}  // namespace audio
