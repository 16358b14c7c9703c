/*
 * Holds the GStreamer plumbing shared by capture and tones: element ownership, initialisation,
 * building a pipeline from a launch string, finding its app ends by name and emptying its bus.
 * parse_pipeline comes first, since it also initialises the library; its result can then be
 * searched and started. Element references go straight into ElementRef, so early returns release
 * them.
 */
#include "audio/pipeline.hpp"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

namespace audio {

ElementRef& ElementRef::operator=(ElementRef&& other) noexcept {
    if (this != &other) {
        if (element_ != nullptr) gst_object_unref(element_);
        element_ = other.release();
    }
    return *this;
}

ElementRef::~ElementRef() {
    if (element_ != nullptr) gst_object_unref(element_);
}

bool init_gstreamer() {
    GError* error = nullptr;
    // gst_init_check reports a failure where gst_init would end the program, and it may be called
    // again, so every parse can go through here.
    const bool ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    return ok;
}

bool probe_gstreamer() {
    return init_gstreamer();
}

base::Result<ElementRef> parse_pipeline(const std::string& launch) {
    if (!init_gstreamer()) return base::error("GStreamer did not initialise");
    GError* error = nullptr;
    GstElement* element = gst_parse_launch(launch.c_str(), &error);
    if (element != nullptr) gst_object_ref_sink(element);  // floating when fresh
    ElementRef result(element);
    // gst_parse_launch can return an element together with an error; that counts as a failure too,
    // and result releases the element.
    if (error != nullptr) {
        std::string message = error->message != nullptr ? error->message : "parse error";
        g_error_free(error);
        return base::error("pipeline could not be built: " + message);
    }
    // A launch string naming a single element yields that bare element, not a pipeline.
    if (!result || !GST_IS_PIPELINE(result.get())) {
        return base::error("launch string does not describe a pipeline");
    }
    return result;
}

bool start_pipeline(GstElement* pipeline) {
    // A live source or a sink still waiting for data does not answer with plain success, so only
    // an outright failure is refused.
    return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

ElementRef pipeline_sink(GstElement* pipeline) {
    if (pipeline == nullptr || !GST_IS_BIN(pipeline)) return {};
    ElementRef sink(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
    if (!sink || !GST_IS_APP_SINK(sink.get())) return {};
    return sink;
}

ElementRef pipeline_src(GstElement* pipeline) {
    if (pipeline == nullptr || !GST_IS_BIN(pipeline)) return {};
    ElementRef src(gst_bin_get_by_name(GST_BIN(pipeline), "src"));
    if (!src || !GST_IS_APP_SRC(src.get())) return {};
    return src;
}

GstCaps* opus_caps() {
    return gst_caps_new_simple("audio/x-opus", "rate", G_TYPE_INT, 48000, "channels", G_TYPE_INT, 1,
                               "channel-mapping-family", G_TYPE_INT, 0, nullptr);
}

bool discard_bus_messages(GstElement* pipeline, std::string* error_text) {
    if (pipeline == nullptr) return false;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (bus == nullptr) return false;
    bool error = false;
    // Only the first error's text is taken, yet the loop runs until the bus is empty so that
    // messages do not pile up between calls.
    while (GstMessage* message = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            if (!error && error_text != nullptr) {
                GError* gerror = nullptr;
                gst_message_parse_error(message, &gerror, nullptr);
                *error_text = gerror != nullptr && gerror->message != nullptr
                                  ? gerror->message
                                  : "the pipeline reported an error";
                if (gerror != nullptr) g_error_free(gerror);
            }
            error = true;
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return error;
}

}  // namespace audio
