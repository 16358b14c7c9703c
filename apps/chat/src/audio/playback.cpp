/*
 * Turns Opus packets into timed buffers for a GStreamer pipeline. The factory parses the launch
 * string, configures the app source and starts the pipeline before handing out the object. Each
 * packet then drains the bus, has its arrival read from the pipeline's running time, and gets a
 * play time or is dropped before it reaches the app source. Destruction and move assignment shut
 * the pipeline down through the same path.
 */
#include "audio/playback.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"

namespace audio {

OpusPlayback::OpusPlayback(ElementRef pipeline, ElementRef src, PlayoutConfig config)
    : pipeline_(std::move(pipeline)), src_(std::move(src)), playout_(config) {}

OpusPlayback& OpusPlayback::operator=(OpusPlayback&& other) noexcept {
    if (this != &other) {
        // The pipeline held so far must reach NULL before its references are overwritten;
        // GStreamer does not allow an element to be disposed of while it is still running.
        stop();
        pipeline_ = std::move(other.pipeline_);
        src_ = std::move(other.src_);
        playout_ = other.playout_;
        queued_ = other.queued_;
        dropped_ = other.dropped_;
        failure_ = std::move(other.failure_);
    }
    return *this;
}

OpusPlayback::~OpusPlayback() {
    stop();
}

void OpusPlayback::stop() {
    if (src_) gst_app_src_end_of_stream(GST_APP_SRC(src_.get()));
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void OpusPlayback::push_packet(std::span<const std::uint8_t> packet) {
    if (packet.empty() || !src_) return;
    std::string error;
    if (discard_bus_messages(pipeline_.get(), &error) && !failure_) failure_ = std::move(error);
    // Before the pipeline runs on a clock there is no arrival time; the packets then follow
    // each other from 0.
    GstClockTime now = gst_element_get_current_running_time(pipeline_.get());
    // With the previous packet's end standing in for the arrival, the distance ahead is 0, so the
    // packet cannot be refused as too far ahead.
    if (!GST_CLOCK_TIME_IS_VALID(now)) now = playout_.next_ns().value_or(0);
    // With the defaults, a first packet arriving at 100 ms plays at 140 ms; the next, arriving at
    // 115 ms, plays at 160 ms, where the first one ends.
    auto at = playout_.place(now);
    if (!at) {
        ++dropped_;
        return;
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, packet.size(), nullptr);
    if (buffer == nullptr) return;
    if (gst_buffer_fill(buffer, 0, packet.data(), packet.size()) != packet.size()) {
        gst_buffer_unref(buffer);
        return;
    }
    GST_BUFFER_PTS(buffer) = *at;
    GST_BUFFER_DURATION(buffer) = kPacketMs * GST_MSECOND;
    // A gap in the times: the decoder starts afresh instead of concealing a long loss.
    if (playout_.restarted()) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    // Counts packets handed to the app source, accepted or not. A buffer that could not be
    // allocated or filled reaches neither counter, though its time slot is already taken.
    ++queued_;
    // Takes the buffer; a refused push (flushing, end of stream) only loses this packet.
    gst_app_src_push_buffer(GST_APP_SRC(src_.get()), buffer);
}

std::optional<OpusPlayback> open_opus_playback() {
    return open_opus_playback(playback_launch());
}

std::optional<OpusPlayback> open_opus_playback(const std::string& launch, PlayoutConfig config) {
    auto pipeline = parse_pipeline(launch);
    if (!pipeline.ok()) return std::nullopt;
    ElementRef src = pipeline_src(pipeline->get());
    if (!src) return std::nullopt;
    GstCaps* caps = opus_caps();
    gst_app_src_set_caps(GST_APP_SRC(src.get()), caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(GST_APP_SRC(src.get()), GST_APP_STREAM_TYPE_STREAM);
    g_object_set(src.get(), "format", GST_FORMAT_TIME, nullptr);
    // From here the object owns the pipeline, so a failed start below still sets it to NULL
    // through the destructor.
    OpusPlayback playback(std::move(pipeline).value(), std::move(src), config);
    if (!start_pipeline(playback.pipeline())) return std::nullopt;
    return playback;
}

}  // namespace audio
