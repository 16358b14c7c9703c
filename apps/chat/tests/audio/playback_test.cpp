/*
 * Checks how arriving Opus packets are given play times and how those times reach the GStreamer
 * buffers. The timing rules are tested first on plain numbers, without a pipeline. The pipeline
 * tests then push packets into an app source and read the results from an app sink named "out" in
 * place of the speakers. The last tests cover the order of steps when playback is dropped and a
 * tone's whole way from capture to decoded samples.
 */
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>

#include "audio/capture.hpp"
#include "audio/pipeline.hpp"
#include "audio/playback.hpp"
#include "wait.hpp"

namespace {

using audio_test::wait_until;

// Playback into an app sink "out" instead of the speakers; the packets arrive undecoded.
const char* kRawPlayback = "appsrc name=src is-live=true format=time ! appsink name=out sync=false";

GstAppSink* out_sink(GstElement* pipeline) {
    // The lookup adds a reference that the caller must release after use.
    return GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "out"));
}

struct Stamp {
    GstClockTime pts;
    GstClockTime duration;
    std::size_t size;
};

std::vector<Stamp> pull_stamps(GstElement* pipeline, std::size_t count) {
    GstAppSink* sink = out_sink(pipeline);
    std::vector<Stamp> stamps;
    while (stamps.size() < count) {
        // Each pull waits up to five seconds. A timeout or end of stream gives null and ends the
        // loop, so the list can be shorter than asked for and callers check its size.
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 5 * GST_SECOND);
        if (sample == nullptr) break;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // The values are copied out while the sample is held, because the buffer belongs to it and
        // may go away with the unref.
        stamps.push_back(
            {GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), gst_buffer_get_size(buffer)});
        gst_sample_unref(sample);
    }
    gst_object_unref(sink);
    return stamps;
}

TEST(audio_Playout, TimingFollowsArrivalWithinABoundedBuffer) {
    // A target delay of 40 and a bound of 160. The rule works on plain numbers, so small values
    // stand in for nanoseconds.
    const audio::PlayoutConfig config{40, 160};
    struct Row {
        const char* name;
        std::optional<std::uint64_t> next;
        std::uint64_t now;
        std::optional<std::uint64_t> at;
    };
    // A next time at or after now is used as it is, up to now plus the bound: 1000 + 160 = 1160
    // still plays and 1161 is dropped. A next time already past starts afresh at now plus the
    // target, so 5000 gives 5040.
    const std::vector<Row> rows = {
        {"the first packet plays one target delay after it arrived", std::nullopt, 1000, 1040},
        {"a flowing stream plays each packet right after the previous one", 1060, 1030, 1060},
        {"a packet arriving on the dot keeps the stream going", 1060, 1060, 1060},
        {"after a gap (mute, loss, a rejoin) the next packet plays soon, not late", 1060, 5000,
         5040},
        {"a burst may fill the buffer up to its bound", 1160, 1000, 1160},
        {"beyond the bound a packet is dropped instead of adding delay", 1161, 1000, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(audio::playout_time(row.next, row.now, config), row.at);
    }
}

TEST(audio_Playout, AStreamShedsTheDelayItsArrivalsDoNotNeed) {
    const audio::PlayoutConfig config{
        .target_ns = 40, .max_ahead_ns = 100, .packet_ns = 20, .margin_ns = 5, .window = 5};
    using At = std::optional<std::uint64_t>;
    struct Row {
        const char* name;
        std::vector<std::uint64_t> arrivals;
        std::vector<At> at;
    };
    // In the first row each packet arrives 40 before its play time. That covers a packet of 20
    // plus the margin of 5, so the fifth packet is dropped and the lead falls to 20, too little to
    // shed again. In the second row the arrival at 78 plays at 100, a lead of only 22, so nothing
    // is shed. In the third the gap at 100 starts a new window, whose fifth packet, arriving at
    // 120, is the first to go.
    const std::vector<Row> rows = {
        {"packets on time for a whole window shed one packet, then keep what jitter needs",
         {0, 20, 40, 60, 80, 100, 120, 140, 160, 180},
         {40, 60, 80, 100, std::nullopt, 120, 140, 160, 180, 200}},
        {"a packet that came close to late keeps the window's delay",
         {0, 20, 40, 78, 80, 100},
         {40, 60, 80, 100, 120, 140}},
        {"the delay a stall left behind goes down a packet per window",
         {0, 100, 100, 100, 100, 120, 140, 160, 180, 200, 220, 240},
         {40, 140, 160, 180, 200, std::nullopt, 220, 240, 260, 280, std::nullopt, 300}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Placing depends on the packets seen before, so each row starts with a fresh object and
        // feeds its arrivals in order.
        audio::Playout playout(config);
        std::vector<At> placed;
        for (auto arrival : row.arrivals) placed.push_back(playout.place(arrival));
        EXPECT_EQ(placed, row.at);
    }
}

TEST(audio_Playback, PacketsPushedInARowAreStampedTwentyMillisecondsApart) {
    auto playback = audio::open_opus_playback(kRawPlayback);
    ASSERT_TRUE(playback.has_value());
    EXPECT_EQ(playback->packets_queued(), 0u);
    const std::vector<std::uint8_t> packet = {0x08, 0x01, 0x02};
    playback->push_packet(packet);
    playback->push_packet({});  // ignored: no buffer, no time
    playback->push_packet(packet);
    playback->push_packet(std::vector<std::uint8_t>{0x08, 0x09});
    EXPECT_EQ(playback->packets_queued(), 3u);

    const auto stamps = pull_stamps(playback->pipeline(), 3);
    ASSERT_EQ(stamps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Times are compared with the first stamp because that one depends on when the packet
        // arrived. The third packet must come 40 ms later, which also shows that the empty push
        // took no slot.
        EXPECT_EQ(stamps[i].pts - stamps[0].pts, i * 20 * GST_MSECOND);
        EXPECT_EQ(stamps[i].duration, 20 * GST_MSECOND);
    }
    // The two-byte packet was pushed last, so its size shows that order was kept.
    EXPECT_EQ(stamps[2].size, 2u);
    // The next time is reported in whole milliseconds, so the expected end is rounded down the
    // same way: 40.7 ms plus 20 ms becomes 60 ms.
    EXPECT_EQ(playback->next_presentation_ms() * GST_MSECOND,
              (stamps[2].pts + 20 * GST_MSECOND) / GST_MSECOND * GST_MSECOND);
}

TEST(audio_Playback, EachSenderGetsItsOwnInstance) {
    auto first = audio::open_opus_playback(kRawPlayback);
    auto second = audio::open_opus_playback(kRawPlayback);
    ASSERT_TRUE(first && second);
    const std::vector<std::uint8_t> packet = {0x08, 0x00};
    for (int i = 0; i < 3; ++i) first->push_packet(packet);
    second->push_packet(packet);
    // Three packets against one show that neither the count nor the queue is shared between the
    // instances.
    EXPECT_EQ(first->packets_queued(), 3u);
    EXPECT_EQ(second->packets_queued(), 1u);
    EXPECT_EQ(pull_stamps(first->pipeline(), 3).size(), 3u);
    EXPECT_EQ(pull_stamps(second->pipeline(), 1).size(), 1u);
}

// Runs on the thread that changes the state, so it sees the app source as it was at its
// first state change of the drop.
GstBusSyncReply note_first_state_change(GstBus*, GstMessage* message, gpointer data) {
    // The pair belongs to the test that installs this handler. GST_FLOW_CUSTOM_ERROR means nothing
    // has been recorded yet, so later state changes of the source leave the first result alone.
    auto* seen = static_cast<std::pair<GstAppSrc*, GstFlowReturn>*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_STATE_CHANGED &&
        GST_MESSAGE_SRC(message) == GST_OBJECT(seen->first) &&
        seen->second == GST_FLOW_CUSTOM_ERROR) {
        // An app source that has had its end of stream refuses further buffers with EOS.
        seen->second =
            gst_app_src_push_buffer(seen->first, gst_buffer_new_allocate(nullptr, 1, nullptr));
    }
    return GST_BUS_PASS;
}

TEST(audio_Playback, DroppingSignalsEndOfStreamBeforeStopping) {
    auto playback = audio::open_opus_playback(kRawPlayback);
    ASSERT_TRUE(playback.has_value());
    // Keeps the pipeline alive after the playback object is gone, so its final state can be read.
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(playback->pipeline()));
    playback->push_packet(std::vector<std::uint8_t>{0x08, 0x00});
    ASSERT_EQ(pull_stamps(pipeline, 1).size(), 1u);  // running, data flowing
    GstAppSrc* src = GST_APP_SRC(gst_bin_get_by_name(GST_BIN(pipeline), "src"));
    std::pair<GstAppSrc*, GstFlowReturn> seen{src, GST_FLOW_CUSTOM_ERROR};
    GstBus* bus = gst_element_get_bus(pipeline);
    // Installed only after data has flowed, so the state changes of starting up are not mistaken
    // for those of the drop.
    gst_bus_set_sync_handler(bus, note_first_state_change, &seen, nullptr);

    playback.reset();

    // A source that was still running without its end of stream would have accepted the buffer, so
    // EOS here proves that the end was signalled before the first state change.
    EXPECT_EQ(seen.second, GST_FLOW_EOS);
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    // The handler is removed while the pair it points to still exists.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(src);
    gst_object_unref(pipeline);
}

// Zero crossings per second of 16-bit mono samples.
double crossings_per_second(const std::vector<std::int16_t>& samples, int rate) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // Zero counts as not negative, so a wave passing exactly through zero is counted once and
        // not twice.
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    // Scales the count to one second: 660 crossings in 36000 samples at 48000 Hz give 880. The
    // list must not be empty, as its size is the divisor.
    return crossings * double(rate) / double(samples.size());
}

TEST(audio_Path, A440HzToneSurvivesCaptureEncodeDecodeAndPlayback) {
    // One second of a 440 Hz sine, captured and Opus-encoded like the microphone.
    auto mic = audio::open_microphone_capture(
        "audiotestsrc freq=440 volume=0.5 samplesperbuffer=960 num-buffers=60 ! audioconvert ! "
        "audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc ! appsink name=sink "
        "sync=false "
        "wait-on-eos=false");
    ASSERT_TRUE(mic.has_value());
    ASSERT_TRUE(audio_test::wait_for_eos(mic->pipeline()));
    const auto packets = mic->drain_packets();
    // The source gives 60 buffers of 960 samples, 20 ms each at 48 kHz, so about 60 packets are
    // expected; a few may be missing.
    ASSERT_GE(packets.size(), 55u);

    // Sixty packets take 1.2 seconds, which fits the two-second bound, and the window of 1000
    // packets is never filled, so no packet is dropped to shorten the delay.
    auto playback = audio::open_opus_playback(
        "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=out sync=false",
        // The whole second arrives at once here; let the buffer hold all of it.
        audio::PlayoutConfig{
            .target_ns = 40'000'000, .max_ahead_ns = 2'000'000'000, .window = 1000});
    ASSERT_TRUE(playback.has_value());
    for (const auto& packet : packets) playback->push_packet(packet);

    std::vector<std::int16_t> samples;
    GstAppSink* out = out_sink(playback->pipeline());
    // Allows the decoder to come out two packets short: 60 packets ask for 58 * 960 = 55680
    // samples.
    const std::size_t wanted = (packets.size() - 2) * 960;
    while (samples.size() < wanted) {
        GstSample* sample = gst_app_sink_try_pull_sample(out, 5 * GST_SECOND);
        if (sample == nullptr) break;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        const auto* pcm = reinterpret_cast<const std::int16_t*>(map.data);
        // The samples are copied before the unmap, after which the pointer is no longer valid.
        samples.insert(samples.end(), pcm, pcm + map.size / 2);
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }
    gst_object_unref(out);
    // This must stop the test on failure, because the slice below reads up to sample 40800. Even
    // 55 packets give 50880.
    ASSERT_GE(samples.size(), wanted);
    // Skip the codec's start-up, then count.
    std::vector<std::int16_t> steady(samples.begin() + 4800,
                                     samples.begin() + 4800 + 48000 * 3 / 4);
    const double rate = crossings_per_second(steady, 48000);
    // A sine crosses zero twice in each cycle, so 440 Hz gives 880; the tolerance of 20 accepts
    // 430 to 450 Hz.
    EXPECT_NEAR(rate, 880.0, 20.0);
    std::int16_t peak = 0;
    for (auto s : steady) peak = std::max<std::int16_t>(peak, std::int16_t(std::abs(s)));
    EXPECT_GT(peak, 8000);  // a tone, not silence or noise around zero
}

}  // namespace
