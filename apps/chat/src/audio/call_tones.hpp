#pragma once
// The short sine tones that mark joining (523 Hz) and leaving (784 Hz) a call. A tone plays
// on its own pipeline, which a short-lived thread stops 260 ms later.

#include <memory>
#include <optional>
#include <string>

#include "audio/gst_ref.hpp"

namespace audio {

inline constexpr int kToneStopMs = 260;

// Watches a tone pipeline without keeping it alive.
class ToneWatch {
  public:
    explicit ToneWatch(GstElement* pipeline);
    ToneWatch(ToneWatch&&) noexcept;
    ToneWatch& operator=(ToneWatch&&) noexcept;
    ~ToneWatch();

    // A strong reference while the pipeline still exists, else empty.
    ElementRef upgrade() const;

  private:
    struct Weak;  // a GWeakRef, which must not move once registered
    std::unique_ptr<Weak> weak_;
};

// Starts the pipeline of `launch` and a thread that sets it to NULL after 260 ms and then
// releases it; none when the launch string does not parse.
std::optional<ToneWatch> play_tone_pipeline(const std::string& launch);

// Plays the join or leave tone when enabled; failures are silent.
void play_call_tone(bool enabled, bool leave);

// GStreamer is probed by the first tone (joining a call), not when the app object is built:
// loading it costs start-up time and memory that a chat without calls never needs back.
struct CallTones {
    std::optional<bool> probed;  // whether GStreamer initialised, once a tone has asked

    // Enabled exactly when GStreamer initialises; the first call probes it.
    bool enabled();
    void play_join() { play_call_tone(enabled(), false); }
    void play_leave() { play_call_tone(enabled(), true); }
    bool operator==(const CallTones&) const = default;
};

// Tones that probe GStreamer on first use.
CallTones make_call_tones();

}  // namespace audio
