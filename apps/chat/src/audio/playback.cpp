#include "audio/playback.hpp"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"

namespace audio {

OpusPlayback::OpusPlayback(ElementRef pipeline, ElementRef src)
    : pipeline_(std::move(pipeline)), src_(std::move(src)) {}

OpusPlayback& OpusPlayback::operator=(OpusPlayback&& other) noexcept {
    if (this != &other) {
        stop();
        pipeline_ = std::move(other.pipeline_);
        src_ = std::move(other.src_);
        next_pts_ms_ = other.next_pts_ms_;
    }
    return *this;
}

OpusPlayback::~OpusPlayback() { stop(); }

void OpusPlayback::stop() {
    if (src_) gst_app_src_end_of_stream(GST_APP_SRC(src_.get()));
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void OpusPlayback::push_packet(std::span<const std::uint8_t> packet) {
    if (packet.empty() || !src_) return;
    discard_bus_messages(pipeline_.get());
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, packet.size(), nullptr);
    if (buffer == nullptr) return;
    if (gst_buffer_fill(buffer, 0, packet.data(), packet.size()) != packet.size()) {
        gst_buffer_unref(buffer);
        return;
    }
    GST_BUFFER_PTS(buffer) = next_pts_ms_ * GST_MSECOND;
    GST_BUFFER_DURATION(buffer) = kPacketMs * GST_MSECOND;
    next_pts_ms_ += kPacketMs;
    // Takes the buffer; a refused push (flushing, end of stream) only loses this packet.
    gst_app_src_push_buffer(GST_APP_SRC(src_.get()), buffer);
}

std::optional<OpusPlayback> open_opus_playback() { return open_opus_playback(playback_launch()); }

std::optional<OpusPlayback> open_opus_playback(const std::string& launch) {
    auto pipeline = parse_pipeline(launch);
    if (!pipeline.ok()) return std::nullopt;
    ElementRef src = pipeline_src(pipeline->get());
    if (!src) return std::nullopt;
    GstCaps* caps = opus_caps();
    gst_app_src_set_caps(GST_APP_SRC(src.get()), caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(GST_APP_SRC(src.get()), GST_APP_STREAM_TYPE_STREAM);
    g_object_set(src.get(), "format", GST_FORMAT_TIME, nullptr);
    OpusPlayback playback(std::move(pipeline).value(), std::move(src));
    if (!start_pipeline(playback.pipeline())) return std::nullopt;
    return playback;
}

}  // namespace audio
