/*
 * Checks how launch strings become pipelines: their exact text, whether GStreamer can parse them,
 * and which ones the capture, playback and tone openers accept. Strings are built by the launch
 * functions or written in tables, then handed to the parser and the openers in turn. A failed
 * parse carries a message, while a failed open gives an empty optional. The last test compares the
 * Opus caps with a description parsed from text.
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "audio/call_tones.hpp"
#include "audio/capture.hpp"
#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"
#include "audio/playback.hpp"

namespace {

TEST(audio_Launch, StringsAreTheOnesTheDesktopRuns) {
    // The comparison is exact, so a change to any element, property or spacing must be repeated
    // here.
    EXPECT_EQ(audio::microphone_launch(),
              "autoaudiosrc ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! "
              "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true");
    EXPECT_EQ(audio::playback_launch(),
              "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! "
              "audioresample ! autoaudiosink");
    EXPECT_EQ(audio::camera_launch(640, 480),
              "autovideosrc ! videoconvert ! videoscale ! video/x-raw,format=RGBA,width=640,"
              "height=480 ! appsink name=sink sync=false max-buffers=2 drop=true");
    // The distinct values show which argument goes where: 57 becomes the path, 9 the descriptor,
    // and the last two the width and height.
    EXPECT_EQ(audio::screen_launch(57, 9, 1280, 960),
              "pipewiresrc fd=9 path=57 ! videoconvert ! videoscale ! video/x-raw,format=RGBA,"
              "width=1280,height=960 ! appsink name=sink sync=false max-buffers=2 drop=true");
    EXPECT_EQ(audio::tone_launch(audio::kJoinToneHz),
              "audiotestsrc num-buffers=8 freq=523 volume=0.3 ! audioconvert ! autoaudiosink");
    EXPECT_EQ(audio::tone_launch(audio::kLeaveToneHz),
              "audiotestsrc num-buffers=8 freq=784 volume=0.3 ! audioconvert ! autoaudiosink");
}

TEST(audio_Launch, EveryDesktopPipelineParses) {
    // Parsing builds the elements without opening any device.
    ASSERT_TRUE(audio::probe_gstreamer());
    // The descriptor -1 is enough for the screen string because the pipeline is parsed but never
    // started.
    const std::string launches[] = {
        audio::microphone_launch(), audio::playback_launch(), audio::camera_launch(640, 480),
        audio::screen_launch(1, -1, 1280, 960), audio::tone_launch(audio::kJoinToneHz)};
    for (const std::string& launch : launches) {
        SCOPED_TRACE(launch);
        auto pipeline = audio::parse_pipeline(launch);
        // On failure the parser's message is printed next to the traced string, which helps to
        // find a plugin that is not installed.
        EXPECT_TRUE(pipeline.ok()) << pipeline.message();
    }
}

TEST(audio_Pipeline, BrokenLaunchStringsFailCleanly) {
    struct Row {
        const char* name;
        const char* launch;
    };
    // Each row breaks in a different way, and the empty string must also count as an error, not as
    // an empty pipeline.
    const Row rows[] = {
        {"missing source", "nosuchsource ! appsink name=sink"},
        {"missing middle element", "audiotestsrc ! nosuchfilter ! appsink name=sink"},
        {"syntax error", "audiotestsrc ! ! appsink name=sink"},
        {"bad property", "audiotestsrc nosuchproperty=1 ! appsink name=sink"},
        {"empty", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto parsed = audio::parse_pipeline(row.launch);
        EXPECT_FALSE(parsed.ok());
        if (!parsed.ok()) {
            EXPECT_FALSE(parsed.message().empty());
        }
        // The same string goes through all three openers, so a parse error has to end as no object
        // in each of them.
        EXPECT_FALSE(audio::open_capture_pipeline(row.launch).has_value());
        EXPECT_FALSE(audio::open_opus_playback(row.launch).has_value());
        EXPECT_FALSE(audio::play_tone_pipeline(row.launch).has_value());
    }
    // A missing element is reported by name.
    auto missing = audio::parse_pipeline("videotestsrc ! nosuchfilter ! fakesink");
    // Stops the test here on success, since the message read next belongs to a failed parse.
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("nosuchfilter"), std::string::npos) << missing.message();
}

TEST(audio_Pipeline, SinksAndSourcesMustBeAppElementsWithTheirNames) {
    struct Row {
        const char* name;
        const char* launch;
        bool capture_opens;
        bool playback_opens;
    };
    // Capture needs an app sink called "sink" and playback an app source called "src", so a
    // matching name on a fakesink or audiotestsrc is not enough. The first row has the right name
    // and type, but a lone element parses to that element and not to a pipeline.
    const Row rows[] = {
        {"single element is not a pipeline", "appsink name=sink", false, false},
        {"sink of another type", "audiotestsrc ! fakesink name=sink", false, false},
        {"app sink with another name", "audiotestsrc ! appsink name=other", false, false},
        {"app sink named sink", "audiotestsrc ! appsink name=sink max-buffers=1", true, false},
        {"source of another type", "audiotestsrc name=src ! fakesink", false, false},
        {"app source named src", "appsrc name=src ! fakesink", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each string is tried with both openers, so a row also shows that a capture string does
        // not open as playback, nor the reverse.
        EXPECT_EQ(audio::open_capture_pipeline(row.launch).has_value(), row.capture_opens);
        EXPECT_EQ(audio::open_opus_playback(row.launch).has_value(), row.playback_opens);
    }
}

TEST(audio_Pipeline, OpusCapsAreMonoAt48kHz) {
    ASSERT_TRUE(audio::init_gstreamer());
    GstCaps* caps = audio::opus_caps();
    // Comparing parsed caps checks field types and values without depending on the order in which
    // they are written.
    GstCaps* expected = gst_caps_from_string(
        "audio/x-opus, rate=(int)48000, channels=(int)1, channel-mapping-family=(int)0");
    EXPECT_TRUE(gst_caps_is_equal(caps, expected));
    // This test owns a reference to both caps and has to release each one.
    gst_caps_unref(expected);
    gst_caps_unref(caps);
}

}  // namespace
