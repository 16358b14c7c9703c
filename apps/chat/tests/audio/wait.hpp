#pragma once
// Bounded polling for the pipeline tests: GStreamer works on its own threads, so a test waits
// for a condition with a generous limit instead of sleeping a fixed time.

#include <gst/gst.h>

#include <chrono>
#include <thread>

namespace audio_test {

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits for end of stream (true) or an error (false) on the pipeline's bus.
inline bool wait_for_eos(GstElement* pipeline,
                         std::chrono::seconds limit = std::chrono::seconds(10)) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, GstClockTime(std::chrono::nanoseconds(limit).count()),
                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool eos = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    return eos;
}

}  // namespace audio_test
