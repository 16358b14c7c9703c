/*
 * Runs real GStreamer pipelines with test sources in place of devices and checks what the capture
 * objects hand out. Audio is drained as a list of all waiting packets, while video yields the
 * newest picture alone. Live sources keep producing, so those tests poll until enough has arrived.
 * Sources with a fixed number of buffers are run to end of stream first, so the sink's contents
 * are settled before anything is taken.
 */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "audio/capture.hpp"
#include "audio/launch_strings.hpp"
#include "test_support/skip.hpp"
#include "wait.hpp"

namespace {

using audio_test::wait_for_eos;
using audio_test::wait_until;

// The microphone string with a live test tone in place of the device.
const char* kTestMicrophone =
    "audiotestsrc is-live=true freq=440 ! audioconvert ! audioresample ! "
    "audio/x-raw,rate=48000,channels=1 ! opusenc ! "
    "appsink name=sink sync=false max-buffers=8 drop=true";

TEST(audio_Microphone, YieldsOpusPacketsInOrder) {
    auto mic = audio::open_microphone_capture(kTestMicrophone);
    ASSERT_TRUE(mic.has_value());
    std::vector<audio::Bytes> packets;
    ASSERT_TRUE(wait_until([&] {
        // Draining removes the packets it returns, so they are gathered across polls; a single
        // drain may hold fewer than the five needed.
        for (auto& packet : mic->drain_packets()) packets.push_back(std::move(packet));
        return packets.size() >= 5;
    }));
    for (const auto& packet : packets) {
        EXPECT_FALSE(packet.empty());
        EXPECT_LT(packet.size(), 1500u);
    }
}

TEST(audio_Microphone, EachPacketWakesTheDrainerAndWaitsToBeDrained) {
    auto mic = audio::open_microphone_capture(kTestMicrophone);
    ASSERT_TRUE(mic.has_value());
    // The callback holds its own share of the counter, and the atomic lets this thread read it
    // while packets are still arriving.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    mic->wake_on_packet([wakes] { ++*wakes; });
    ASSERT_TRUE(wait_until([&] { return *wakes >= 3; }));
    // Nothing was drained between the wakes, and the sink holds up to 8 packets, so the three that
    // woke us must still be there.
    EXPECT_GE(mic->drain_packets().size(), 3u);
}

TEST(audio_Microphone, NothingWaitingDrainsToAnEmptyList) {
    // The valve keeps every buffer from the sink.
    auto mic = audio::open_microphone_capture(
        "audiotestsrc is-live=true ! valve drop=true ! opusenc ! appsink name=sink sync=false");
    ASSERT_TRUE(mic.has_value());
    EXPECT_TRUE(mic->drain_packets().empty());
    EXPECT_TRUE(mic->drain_packets().empty());
}

TEST(audio_Microphone, DroppingStopsThePipeline) {
    auto mic = audio::open_microphone_capture(kTestMicrophone);
    ASSERT_TRUE(mic.has_value());
    // This extra reference keeps the pipeline alive past the reset below, so its final state can
    // still be read.
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(mic->pipeline()));
    mic.reset();
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

TEST(audio_Video, CameraPicturesAreRgbaOfTheRequestedSize) {
    auto camera = audio::open_video_capture(
        "videotestsrc is-live=true ! videoconvert ! videoscale ! "
        "video/x-raw,format=RGBA,width=640,height=480 ! "
        "appsink name=sink sync=false max-buffers=2 drop=true",
        640, 480);
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(camera->width(), 640u);
    EXPECT_EQ(camera->height(), 480u);
    std::optional<audio::Bytes> picture;
    // The assignment inside the condition keeps the picture of the successful poll, as a second
    // call might find nothing new.
    ASSERT_TRUE(wait_until([&] { return (picture = camera->latest_frame()).has_value(); }));
    EXPECT_EQ(picture->size(), 640u * 480u * 4u);
}

TEST(audio_Video, LatestFrameKeepsOnlyTheNewestPicture) {
    // Three different pictures wait in the sink (no drop, no limit) before anything is taken.
    const char* launch =
        "videotestsrc num-buffers=3 pattern=smpte horizontal-speed=4 ! "
        "video/x-raw,format=RGBA,width=32,height=16,framerate=30/1 ! "
        "appsink name=sink sync=false wait-on-eos=false";
    auto all = audio::open_capture_pipeline(launch);
    ASSERT_TRUE(all.has_value());
    // With wait-on-eos=false the end of stream passes while the three pictures still sit in the
    // sink; otherwise the sink would hold it back until they were taken.
    ASSERT_TRUE(wait_for_eos(all->pipeline()));
    const std::vector<audio::Bytes> pictures = all->drain();
    ASSERT_EQ(pictures.size(), 3u);
    // The last two pictures must differ, or the comparison below could not tell the newest from
    // the one before it.
    ASSERT_NE(pictures[1], pictures[2]);

    auto capture = audio::open_video_capture(launch, 32, 16);
    ASSERT_TRUE(capture.has_value());
    ASSERT_TRUE(wait_for_eos(capture->pipeline()));
    auto latest = capture->latest_frame();
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(*latest, pictures[2]);
    // Taking the newest picture also discards the older two, so nothing is left for a second call.
    EXPECT_FALSE(capture->latest_frame().has_value());
}

TEST(audio_Video, PicturesOfAnotherSizeAreNotHandedOut) {
    const char* launch =
        "videotestsrc num-buffers=2 ! video/x-raw,format=RGBA,width=32,height=16 ! "
        "appsink name=sink sync=false wait-on-eos=false";
    // The pipeline makes 32x16 pictures of 2048 bytes, but the caller asks for 64x16, which needs
    // 4096.
    auto capture = audio::open_video_capture(launch, 64, 16);
    ASSERT_TRUE(capture.has_value());
    ASSERT_TRUE(wait_for_eos(capture->pipeline()));
    EXPECT_FALSE(capture->latest_frame().has_value());
}

TEST(audio_Video, ScreenCaptureWithoutPipeWireGivesNone) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The skip depends on PipeWire's default socket name in the runtime directory; with the
    // variable unset the test goes ahead.
    if (runtime != nullptr &&
        std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0")) {
        PELK_SKIP() << "a PipeWire daemon runs here";
    }
    EXPECT_FALSE(audio::open_screen_capture(4242, -1, 1280, 960).has_value());
}

}  // namespace
