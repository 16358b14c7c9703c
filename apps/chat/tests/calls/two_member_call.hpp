#pragma once
// Two chats in one process, each in its own headless host with its own document and its own
// peer-to-peer endpoint on 127.0.0.1, a test tone as microphone and an app sink as speaker.
// Their documents exchange changes every frame, as the runtime's sync would.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "media/incoming_queue.hpp"
#include "media/peer_media_transport.hpp"
#include "pelk_ui/testing.hpp"

namespace two_member_call {

inline constexpr const char* kChannel = "c_lounge";

// The tone element is named so that a benchmark can switch it on and off while it runs.
inline std::string tone_microphone(int frequency) {
    return "audiotestsrc name=tone is-live=true samplesperbuffer=960 freq=" +
           std::to_string(frequency) +
           " volume=0.5 ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
           "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";
}

// Decoded audio into an app sink "out" that plays on the clock like a sound card does:
// a buffer more than 20 ms late is dropped, not played.
inline std::string app_sink_speaker() {
    return "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample ! "
           "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=out sync=true "
           "max-lateness=20000000 max-buffers=500 drop=true";
}

// A buffer of 16-bit mono samples that carries the tone: loud, and crossing zero about twice
// per period (440 Hz gives 17.6 crossings in 20 ms).
inline bool is_tone(const std::int16_t* samples, std::size_t count) {
    if (count < 480) return false;
    int crossings = 0;
    std::int16_t peak = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
        peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(samples[i])));
    }
    const double per_second = crossings * 48000.0 / double(count);
    return peak > 4000 && per_second > 780 && per_second < 980;
}

// What the window's loop does with a wake from background work: the next turn runs at once
// instead of at the end of its wait.
class Waker {
  public:
    void wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        woken_cv_.notify_all();
    }
    void wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        woken_cv_.wait_for(lock, limit, [&] { return woken_; });
        woken_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woken_cv_;
    bool woken_ = false;
};

class Member {
  public:
    // Members that share a waker wake each other's step; alone, a member has its own.
    Member(const std::string& user, const std::string& name,
           std::shared_ptr<Waker> waker = std::make_shared<Waker>()) {
        auto chat = chat_test::starter_app({user, name, name.substr(0, 2), 3});
        chat->media_devices.microphone = tone_microphone(440);
        chat->media_devices.playback = app_sink_speaker();
        chat->call_state.audio_only = true;  // no camera device in tests
        chat->media_wake = [waker] { waker->wake(); };
        p2p::EndpointOptions options;
        options.bind_address = "127.0.0.1";
        options.advertise_loopback_only = true;
        auto incoming = std::make_shared<media::IncomingQueue>();
        incoming->wake_on_frame([waker] { waker->wake(); });
        auto bound = media::bind_media_endpoint(incoming, options);
        if (bound.ok()) {
            chat->media_transport =
                std::make_unique<media::PeerMediaTransport>(std::move(bound).value(), incoming);
        }
        bound_ = bound.ok();
        app_ = chat.get();
        host_ = std::make_unique<pelk_ui::testing::TestHost>(std::move(chat));
        host_->resize({480, 320});  // small frames: the pump is what is exercised
    }

    bool bound() const { return bound_; }
    app::ChatApp& app() { return *app_; }
    crdt::Document& doc() { return host_->doc(); }
    bool frame() { return host_->frame().ok(); }
    void join() { app_->join_voice_channel(kChannel, doc()); }
    void leave() { app_->activate_target(app::target::CallLeave{}, doc()); }
    void set_muted(bool muted) {
        app_->call_state.muted = muted;
        app_->send_call_state(doc());
    }
    std::uint64_t audio_frames_sent() const { return app_->media_sequence; }

    // Pulls what this member's speaker played of `sender` since the last call; true when any
    // of it was the tone.
    bool heard_tone_from(const std::string& sender) {
        auto found = app_->playbacks.find(sender);
        if (found == app_->playbacks.end()) return false;
        GstElement* out = gst_bin_get_by_name(GST_BIN(found->second.pipeline()), "out");
        if (out == nullptr) return false;
        bool tone = false;
        while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 0)) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                tone =
                    tone || is_tone(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
        gst_object_unref(out);
        return tone;
    }

  private:
    app::ChatApp* app_ = nullptr;
    std::unique_ptr<pelk_ui::testing::TestHost> host_;
    bool bound_ = false;
};

// A and B on replicas of one document.
class Call {
  public:
    Call() : a_("u_ann", "Ann", waker_), b_("u_bob", "Bob", waker_) {
        a_.frame();  // seeds the starter workspace
        (void)b_.doc().merge(a_.doc());
        b_.frame();
        exchange();
    }
    Member& a() { return a_; }
    Member& b() { return b_; }

    void exchange() {
        (void)a_.doc().merge(b_.doc());
        (void)b_.doc().merge(a_.doc());
    }
    // One frame of both windows, ~10 ms apart as a window's loop runs during a call, or
    // sooner when a capture or decoder wakes the loop.
    void step() {
        a_.frame();
        b_.frame();
        exchange();
        waker_->wait_for(std::chrono::milliseconds(10));
    }

  private:
    std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
    Member a_;
    Member b_;
};

}  // namespace two_member_call
