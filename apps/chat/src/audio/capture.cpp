/*
 * Runs GStreamer pipelines that end in an app sink and hands their buffers to a polling caller as
 * plain byte vectors. The open functions parse a launch string, find the sink, start the pipeline
 * and wrap it for sound or pictures. After that, drain takes everything queued, while latest keeps
 * one picture and drops the rest. Both read the bus first, so a pipeline error is noted even when
 * no buffer arrives.
 */
#include "audio/capture.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"

namespace audio {

CapturePipeline::CapturePipeline(ElementRef pipeline, ElementRef sink)
    : pipeline_(std::move(pipeline)), sink_(std::move(sink)) {}

CapturePipeline& CapturePipeline::operator=(CapturePipeline&& other) noexcept {
    if (this != &other) {
        // Our own pipeline must reach NULL before its reference is replaced, since a GStreamer
        // element may not be disposed while it is running.
        stop();
        pipeline_ = std::move(other.pipeline_);
        sink_ = std::move(other.sink_);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

CapturePipeline::~CapturePipeline() {
    stop();
}

void CapturePipeline::stop() {
    // A moved-from object has an empty pipeline_, so its destructor stops nothing.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

void CapturePipeline::read_bus() {
    std::string text;
    // The bus is emptied even when a failure is already recorded, but the first text stays.
    if (discard_bus_messages(pipeline_.get(), &text) && !failure_) failure_ = std::move(text);
}

std::vector<Bytes> CapturePipeline::drain() {
    std::vector<Bytes> out;
    if (!sink_) return out;
    read_bus();
    GstAppSink* sink = GST_APP_SINK(sink_.get());
    // A timeout of 0 gives null at once when the queue is empty, which ends the loop without
    // waiting.
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 0)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // Copied because the mapped memory is valid only until the unmap.
            out.emplace_back(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    return out;
}

std::optional<Bytes> CapturePipeline::latest(std::size_t size) {
    if (!sink_) return std::nullopt;
    read_bus();
    GstAppSink* sink = GST_APP_SINK(sink_.get());
    GstSample* newest = nullptr;
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 0)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // For a 640 x 480 picture, size is 640 * 480 * 4 = 1228800; a buffer of another length is
        // released without displacing the newest match.
        if (buffer == nullptr || gst_buffer_get_size(buffer) != size) {
            gst_sample_unref(sample);
            continue;
        }
        if (newest != nullptr) gst_sample_unref(newest);
        newest = sample;
    }
    if (newest == nullptr) return std::nullopt;
    std::optional<Bytes> out;
    GstBuffer* buffer = gst_sample_get_buffer(newest);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        out.emplace(map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(newest);
    return out;
}

void CapturePipeline::wake_on_buffer(std::function<void()> wake) {
    // Calling an empty function would throw on the sink's thread, so none is installed.
    if (!sink_ || !wake) return;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink*, gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return GST_FLOW_OK;  // the sample stays queued for drain
    };
    // The sink owns the copy and frees it when the callbacks are replaced or it is disposed.
    gst_app_sink_set_callbacks(
        GST_APP_SINK(sink_.get()), &callbacks, new std::function<void()>(std::move(wake)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::optional<CapturePipeline> open_capture_pipeline(const std::string& launch) {
    auto pipeline = parse_pipeline(launch);
    if (!pipeline.ok()) return std::nullopt;
    ElementRef sink = pipeline_sink(pipeline->get());
    if (!sink) return std::nullopt;
    CapturePipeline capture(std::move(pipeline).value(), std::move(sink));
    // On failure the record's destructor sets the half-started pipeline back to NULL.
    if (!start_pipeline(capture.pipeline())) return std::nullopt;
    return capture;
}

std::optional<MicCapture> open_microphone_capture() {
    return open_microphone_capture(microphone_launch());
}

std::optional<MicCapture> open_microphone_capture(const std::string& launch) {
    auto capture = open_capture_pipeline(launch);
    if (!capture) return std::nullopt;
    return MicCapture(std::move(*capture));
}

// The product is computed in std::size_t, because the converted width_ comes first; 1280 x 960
// gives 4915200 bytes.
std::optional<Bytes> VideoCapture::latest_frame() {
    // A picture of another size would make the encoder refuse it and end a screen share.
    return pipeline_.latest(std::size_t{width_} * height_ * 4);
}

// The same width and height go into the launch string and the wrapper, so the size latest_frame
// expects is the one the pipeline is told to produce.
std::optional<VideoCapture> open_camera_capture(std::uint32_t width, std::uint32_t height) {
    return open_video_capture(camera_launch(width, height), width, height);
}

std::optional<VideoCapture> open_screen_capture(std::uint32_t node, int pipewire_fd,
                                                std::uint32_t width, std::uint32_t height) {
    return open_video_capture(screen_launch(node, pipewire_fd, width, height), width, height);
}

std::optional<VideoCapture> open_video_capture(const std::string& launch, std::uint32_t width,
                                               std::uint32_t height) {
    auto capture = open_capture_pipeline(launch);
    if (!capture) return std::nullopt;
    return VideoCapture(std::move(*capture), width, height);
}

}  // namespace audio
