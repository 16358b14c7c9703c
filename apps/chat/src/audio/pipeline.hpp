#pragma once
// The one road by which every pipeline of the chat is built: a launch string in, a running
// pipeline out. Tests hand the same functions launch strings with audiotestsrc, videotestsrc
// and appsink in place of the devices.

#include <string>

#include "audio/gst_ref.hpp"
#include "base/result.hpp"

typedef struct _GstCaps GstCaps;

namespace audio {

// GStreamer initialises (read once at start for the call tones).
bool probe_gstreamer();
// The same test, made before building each capture or playback pipeline.
bool init_gstreamer();

// Parses a launch string into a pipeline. gst_parse_launch can hand back an element and still
// report an error (a missing element among others), so any error is a failure, as is a result
// that is not a pipeline.
base::Result<ElementRef> parse_pipeline(const std::string& launch);

// Sets PLAYING; only an outright failure is one (live pipelines answer ASYNC or NO_PREROLL).
bool start_pipeline(GstElement* pipeline);

// The element "sink" when it is an app sink, the element "src" when it is an app source;
// empty otherwise.
ElementRef pipeline_sink(GstElement* pipeline);
ElementRef pipeline_src(GstElement* pipeline);

// "audio/x-opus, rate=48000, channels=1, channel-mapping-family=0"; the caller owns the caps.
GstCaps* opus_caps();

// Pops every message waiting on the pipeline's bus without waiting, so an unread bus cannot
// grow for the length of a call. True when one of them was an error; the first error's text
// goes into `error_text` when one is given.
bool discard_bus_messages(GstElement* pipeline, std::string* error_text = nullptr);

}  // namespace audio
