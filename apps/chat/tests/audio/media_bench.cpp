// Media benchmarks: H.264 speed at camera size, the CPU share of a screen share at 30 pictures
// per second, and the audio path from capture to playback through Opus (no network).
// Prints "bench: <name> <value> <unit>" lines.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/capture.hpp"
#include "audio/pipeline.hpp"
#include "audio/playback.hpp"
#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds user and system time of the whole process, so work on GStreamer's streaming threads counts
// as well as work on the calling thread.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
}

// Camera-like content: smooth shading with a moving object, different in every picture.
Bytes camera_picture(std::uint32_t w, std::uint32_t h, std::uint32_t frame) {
    Bytes rgba(std::size_t{w} * h * 4);
    // The centre swings by a third of each side: at 640x480 it stays within about 107 to 533
    // across and 80 to 400 down, so the disc of radius 60 never leaves the picture.
    const double cx = w / 2.0 + (w / 3.0) * std::sin(frame * 0.1);
    const double cy = h / 2.0 + (h / 3.0) * std::cos(frame * 0.07);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t{y} * w + x) * 4];
            const double d = std::hypot(x - cx, y - cy);
            const bool inside = d < 60;
            // The offsets and amplitudes keep each background value inside a byte: 96 plus or
            // minus 80 gives 16 to 176, and 128 plus or minus 60 gives 68 to 188.
            p[0] = inside ? 220 : std::uint8_t(96 + 80 * std::sin((x + frame) / 37.0));
            p[1] = inside ? 180 : std::uint8_t(96 + 80 * std::sin((y - frame) / 29.0));
            p[2] = inside ? 150 : std::uint8_t(128 + 60 * std::sin((x + y) / 53.0));
            p[3] = 255;
        }
    }
    return rgba;
}

void bench_h264() {
    const std::uint32_t w = 640, h = 480, distinct = 60, total = 300;
    std::vector<Bytes> pictures;
    // The pictures are drawn before the clock starts, so the cost of drawing them is not counted
    // as encoding time.
    for (std::uint32_t i = 0; i < distinct; ++i) pictures.push_back(camera_picture(w, h, i));

    auto encoder = pelk_callstream::encoder::H264Encoder::create(w, h, 30);
    if (!encoder.ok()) {
        std::fprintf(stderr, "encoder: %s\n", encoder.message().c_str());
        return;
    }
    std::vector<Bytes> encoded;
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < total; ++i) {
        // The 60 pictures are cycled five times to make 300 frames, which keeps memory use low
        // while the content still moves.
        auto out = encoder->encode(pictures[i % distinct]);
        // A successful call may carry no output, so both the status and the value are checked
        // before the bytes are moved out for the decoding part.
        if (out.ok() && out.value()) encoded.push_back(std::move(out.value()->bytes));
    }
    const double encode_s = seconds_since(start);
    std::printf("bench: media.h264_encode_640x480_fps %.1f fps\n", total / encode_s);

    pelk_callstream::decoder::H264Decoder decoder;
    std::size_t decoded = 0;
    const auto decode_start = Clock::now();
    // The frames are decoded in the order they were encoded, since later H.264 frames can depend
    // on earlier ones. Only calls that give a picture count towards the decoding rate.
    for (const Bytes& bytes : encoded) decoded += decoder.decode(bytes).has_value() ? 1 : 0;
    const double decode_s = seconds_since(decode_start);
    std::printf("bench: media.h264_decode_640x480_fps %.1f fps\n", double(decoded) / decode_s);
}

void bench_screen() {
    // A desktop-like picture at the share size and rate: a still background with one moving
    // object, captured through the screen pipeline's conversion into the stream sender.
    auto capture = audio::open_video_capture(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=30/1 ! videoconvert ! "
        "videoscale ! video/x-raw,format=RGBA,width=1280,height=960 ! "
        "appsink name=sink sync=false max-buffers=2 drop=true",
        1280, 960);
    auto sender = pelk_callstream::session::VideoStreamSender::create(1280, 960, 30);
    if (!capture || !sender.ok()) {
        std::fprintf(stderr, "screen: capture or sender could not be made\n");
        return;
    }
    // Let the pipeline settle before measuring.
    const auto warm = Clock::now();
    // These frames go through the sender as well, so start-up costs on both sides fall outside the
    // measured four seconds.
    while (seconds_since(warm) < 0.5) {
        if (auto picture = capture->latest_frame())
            (void)sender->offer_frame(*picture, Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double cpu_start = cpu_seconds();
    const auto start = Clock::now();
    int sent = 0;
    while (seconds_since(start) < 4.0) {
        // Polling every 5 ms is well inside the 33 ms between pictures, so a new one is picked up
        // soon after it arrives.
        if (auto picture = capture->latest_frame()) {
            auto offer = sender->offer_frame(*picture, Clock::now());
            // The offer is a variant, and only the alternative holding bytes is a payload to send;
            // other outcomes are not counted.
            if (std::holds_alternative<Bytes>(offer)) ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wall = seconds_since(start);
    // The share is relative to one core: 1.0 CPU second over 4.0 seconds of wall time prints 25,
    // and several busy threads could take it past 100.
    const double pct = 100.0 * (cpu_seconds() - cpu_start) / wall;
    std::fprintf(stderr, "screen: %d payloads in %.1f s\n", sent, wall);
    std::printf("bench: media.screen_1280x960_cpu_pct %.1f pct\n", pct);
}

bool loud(const std::int16_t* pcm, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // Widening to int first keeps the absolute value of -32768 in range. A tone at volume 0.5
        // peaks near 16383, far above the limit.
        if (std::abs(int(pcm[i])) > 4000) return true;
    }
    return false;
}

void bench_audio_latency() {
    // A live tone that is switched on at known moments stands in for the microphone; the
    // decoded output is watched for the first loud sample.
    auto mic = audio::open_microphone_capture(
        "audiotestsrc name=tone is-live=true samplesperbuffer=480 freq=440 volume=0 ! "
        "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! opusenc ! "
        "appsink name=sink sync=false max-buffers=8 drop=true");
    auto playback = audio::open_opus_playback(
        "appsrc name=src is-live=true format=time ! opusdec ! audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! appsink name=out sync=false");
    if (!mic || !playback) {
        std::fprintf(stderr, "audio: pipelines could not be built\n");
        return;
    }
    // Both lookups return references of their own, which are released once the rounds are over.
    GstElement* tone = gst_bin_get_by_name(GST_BIN(mic->pipeline()), "tone");
    GstAppSink* out = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(playback->pipeline()), "out"));

    // One pass moves the waiting microphone packets into playback, then empties the output sink.
    // The zero timeout means it never blocks, so the calling loops keep control of the timing.
    auto pump = [&](bool& heard) {
        for (const auto& packet : mic->drain_packets()) playback->push_packet(packet);
        while (GstSample* sample = gst_app_sink_try_pull_sample(out, 0)) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // Once set, the flag stays set for the rest of the pass and later samples are not
                // scanned. The byte count is halved because each sample takes two bytes.
                heard =
                    heard || loud(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    };
    auto run_for = [&](double seconds, bool& heard) {
        const auto start = Clock::now();
        while (seconds_since(start) < seconds) {
            pump(heard);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    std::vector<double> latencies;
    bool ignored = false;
    // The pipelines run for half a second before the first round, so their start-up is not
    // measured.
    run_for(0.5, ignored);
    for (int round = 0; round < 12; ++round) {
        bool heard = false;
        run_for(0.3, heard);  // silence settles through the codec
        // Cleared again because the tail of the previous round's tone may have come out during the
        // settling time and set the flag.
        heard = false;
        g_object_set(tone, "volume", 0.5, nullptr);
        const auto on = Clock::now();
        // The two-second limit stops a lost tone from hanging the run; such a round adds no
        // latency value.
        while (!heard && seconds_since(on) < 2.0) {
            pump(heard);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (heard) latencies.push_back(seconds_since(on) * 1000.0);
        g_object_set(tone, "volume", 0.0, nullptr);
    }
    gst_object_unref(out);
    gst_object_unref(tone);
    if (latencies.empty()) {
        std::fprintf(stderr, "audio: the tone never came through\n");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    // Prints the middle of the sorted values, so one slow round hardly shifts the result. With all
    // 12 rounds heard this is index 6, the seventh smallest.
    std::printf("bench: media.audio_path_latency_ms %.1f ms\n", latencies[latencies.size() / 2]);
}

}  // namespace

int main() {
    // Line buffering makes each result appear as soon as it is printed, even when the output goes
    // to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!audio::init_gstreamer()) {
        std::fprintf(stderr, "GStreamer did not initialise\n");
        return 1;
    }
    bench_h264();
    bench_screen();
    bench_audio_latency();
    return 0;
}
