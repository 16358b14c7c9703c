#include <gst/gst.h>
#include <gtest/gtest.h>

#include "audio/call_tones.hpp"
#include "audio/launch_strings.hpp"
#include "audio/pipeline.hpp"
#include "wait.hpp"

namespace {

using audio_test::wait_until;

GstState current_state(GstElement* element) {
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

TEST(audio_Tones, ATonePipelineIsStoppedAndReleasedByItsThread) {
    struct Row {
        const char* name;
        std::uint32_t hz;
    };
    for (const Row& row : {Row{"join", audio::kJoinToneHz}, Row{"leave", audio::kLeaveToneHz}}) {
        SCOPED_TRACE(row.name);
        // The tone string with a clocked fake sink in place of the speakers.
        std::string launch = audio::tone_launch(row.hz);
        launch.replace(launch.find("autoaudiosink"), std::string("autoaudiosink").size(),
                       "fakesink sync=true");
        auto watch = audio::play_tone_pipeline(launch);
        ASSERT_TRUE(watch.has_value());
        {
            // Held here, the pipeline outlives its stop thread: we see the state it leaves.
            audio::ElementRef held = watch->upgrade();
            ASSERT_TRUE(held);
            ASSERT_TRUE(wait_until([&] { return current_state(held.get()) == GST_STATE_NULL; }));
        }
        // Once the stop thread and this test let go, nothing keeps the tone alive.
        EXPECT_TRUE(wait_until([&] { return !watch->upgrade(); }));
    }
}

TEST(audio_Tones, AToneNobodyWatchesIsReleasedToo) {
    std::string launch = audio::tone_launch(audio::kJoinToneHz);
    launch.replace(launch.find("autoaudiosink"), std::string("autoaudiosink").size(), "fakesink");
    auto watch = audio::play_tone_pipeline(launch);
    ASSERT_TRUE(watch.has_value());
    EXPECT_TRUE(wait_until([&] { return !watch->upgrade(); }));
}

TEST(audio_Tones, TonesAreEnabledOnlyWhenGStreamerInitialised) {
    // Nothing is probed until a tone asks; the first ask probes once and keeps the answer.
    audio::CallTones tones = audio::make_call_tones();
    EXPECT_FALSE(tones.probed.has_value());
    EXPECT_TRUE(tones.enabled());
    EXPECT_EQ(tones.probed, std::optional<bool>(true));
    // Disabled tones build nothing and return at once.
    audio::CallTones disabled{false};
    disabled.play_join();
    disabled.play_leave();
}

}  // namespace
