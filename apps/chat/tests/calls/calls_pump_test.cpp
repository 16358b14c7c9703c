// The media pump: what it sends, which received frames it takes and what leaving releases.

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <variant>

#include "audio/capture.hpp"
#include "audio/playback.hpp"
#include "calls_fixture.hpp"
#include "media/ticket.hpp"
#include "p2p/address_record.hpp"
#include "pelk_ui/frame_pacing.hpp"
#include "pelk_ui/wake.hpp"

namespace {

using calls_test::Chat;
namespace tg = app::target;
using media::MediaKind;

// Different key bytes give tickets with the same address but different endpoint ids, so a test can
// show that the id decides and not the address.
std::string ticket_for(std::uint8_t key_byte) {
    p2p::AddressRecord record;
    record.id.key.fill(key_byte);
    record.ip_addrs = {"127.0.0.1:4433"};
    return p2p::to_json(record);
}

// The timestamp follows from kind and sequence, as it does for frames the app sends. The default
// payload is not decodable media; it serves tests that look at sequences, queues and workers
// rather than at pictures.
media::ReceivedFrame received(const std::string& sender, MediaKind kind, std::uint64_t sequence,
                              std::optional<std::string> endpoint,
                              std::vector<std::uint8_t> payload = {1, 2, 3}) {
    media::MediaFrame frame{sender, std::move(payload), media::timestamp_for(kind, sequence),
                            sequence, kind};
    return {std::move(frame), std::move(endpoint)};
}

// A playback that decodes into a fake sink, so no audio device is needed.
audio::OpusPlayback silent_playback() {
    auto opened =
        audio::open_opus_playback("appsrc name=src is-live=true format=time ! fakesink sync=false");
    EXPECT_TRUE(opened.has_value());
    return std::move(*opened);
}

// In "c_lounge" with microphone and camera off, so nothing opens a device by itself.
void join_quietly(Chat& chat) {
    // Both flags are set before the join, so no frame of the call ever runs with a device switched
    // on.
    chat.app().call_state.muted = true;
    chat.app().call_state.audio_only = true;
    chat.app().join_voice_channel("c_lounge", chat.doc());
}

// A frame counts as accepted when its sequence is recorded and its sender has a camera worker. A
// member with a ticket must arrive over the endpoint that ticket names. A member without one is
// taken from the loopback, which has no endpoint, and not from a connection.
TEST(calls_Pump, OnlyMembersOnTheEndpointTheirTicketNamesAreAccepted) {
    Chat chat(true);
    auto& app = chat.app();
    const std::string ann_ticket = ticket_for(1);
    const auto ann_endpoint = media::ticket_endpoint_id(ann_ticket);
    const auto other_endpoint = media::ticket_endpoint_id(ticket_for(2));
    ASSERT_TRUE(ann_endpoint && other_endpoint);
    chat.put_member("u_ann", ann_ticket);
    chat.put_member("u_tia", std::nullopt);
    join_quietly(chat);

    struct Row {
        const char* name;
        std::string sender;
        std::optional<std::string> endpoint;
        bool accepted;
    };
    std::vector<Row> rows = {
        {"the member on her ticket's endpoint", "u_ann", ann_endpoint, true},
        {"the member on another endpoint", "u_ann", other_endpoint, false},
        {"someone outside the call on that endpoint", "u_eve", ann_endpoint, false},
        {"someone outside the call on the loopback", "u_eve", std::nullopt, false},
        {"a member without a ticket over a connection", "u_tia", ann_endpoint, false},
        {"a member without a ticket on the loopback", "u_tia", std::nullopt, true},
        {"the local user", "u_me", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty filter. Otherwise u_ann's entry from the first row would
        // make the second row look accepted, and sequence 3 would be a repeat.
        app.last_sequence.clear();
        chat.transport().incoming.push_back(
            received(row.sender, MediaKind::Camera, 3, row.endpoint));
        chat.frame();
        EXPECT_EQ(app.last_sequence.count({row.sender, MediaKind::Camera}), row.accepted ? 1u : 0u);
        EXPECT_EQ(app.camera_workers.count(row.sender), row.accepted ? 1u : 0u);
        // Workers outlive the frame that created them, so u_ann's would still be counted in the
        // rows after hers.
        app.camera_workers.clear();
    }
}

TEST(calls_Pump, TheSequenceFilterDropsOldFramesAndARestartResetsEveryKindOfItsSender) {
    Chat chat(true);
    auto& app = chat.app();
    chat.put_member("u_ann", std::string("sim://local"));
    chat.put_member("u_bob", std::string("sim://local"));
    join_quietly(chat);
    auto& t = chat.transport();
    // 5 is taken, 4 is older, the second 5 is a repeat and 6 is taken, so the entry ends at 6.
    for (std::uint64_t seq : {5, 4, 5, 6})
        t.incoming.push_back(received("u_ann", MediaKind::Camera, seq, std::nullopt));
    t.incoming.push_back(received("u_ann", MediaKind::ScreenShare, 9, std::nullopt));
    t.incoming.push_back(received("u_bob", MediaKind::Camera, 7, std::nullopt));
    // Her sound shows which frames were taken: an older one and a repeat are not played.
    app.playbacks.emplace("u_ann", silent_playback());
    // The filter keeps one entry per sender and kind, so the camera's 6 does not hold back the
    // microphone's 5. Packets 5 and 6 are queued, which makes two.
    for (std::uint64_t seq : {5, 4, 5, 6})
        t.incoming.push_back(received("u_ann", MediaKind::Microphone, seq, std::nullopt));
    chat.frame();
    EXPECT_EQ((app.last_sequence[{"u_ann", MediaKind::Camera}]), 6u);
    EXPECT_EQ(app.playbacks.at("u_ann").packets_queued(), 2u);

    // Ann rejoins: her first frame starts all her kinds over, so her screen's sequence 1 is
    // taken although 9 was seen before; Bob's stream is untouched.
    t.incoming.push_back(received("u_ann", MediaKind::Microphone, 0, std::nullopt));
    // The microphone's 0 has to come first in the queue, since it is what clears her entries.
    // Against the old ones, camera 1 would lose to 6 and screen 2 would lose to 9.
    t.incoming.push_back(received("u_ann", MediaKind::Camera, 1, std::nullopt));
    t.incoming.push_back(received("u_ann", MediaKind::ScreenShare, 2, std::nullopt));
    // Bob's 3 is older than his 7 and is dropped. Had Ann's restart cleared his entry too, it
    // would now read 3.
    t.incoming.push_back(received("u_bob", MediaKind::Camera, 3, std::nullopt));
    chat.frame();
    EXPECT_EQ((app.last_sequence[{"u_ann", MediaKind::Microphone}]), 0u);
    EXPECT_EQ((app.last_sequence[{"u_ann", MediaKind::Camera}]), 1u);
    EXPECT_EQ((app.last_sequence[{"u_ann", MediaKind::ScreenShare}]), 2u);
    EXPECT_EQ((app.last_sequence[{"u_bob", MediaKind::Camera}]), 7u);
}

TEST(calls_Pump, MediaThatArrivesOutsideACallIsDiscardedAndNeverPlayed) {
    Chat chat(true);
    auto& app = chat.app();
    chat.put_member("u_ann", std::string("sim://local"));
    auto& t = chat.transport();
    // The app must drain the transport even when no call is running. Frames left waiting here
    // would otherwise be treated as part of the call once the user joins.
    for (std::uint64_t seq = 0; seq < 150; ++seq)
        t.incoming.push_back(received("u_ann", MediaKind::Camera, seq, std::nullopt));
    chat.frame();
    EXPECT_TRUE(t.incoming.empty());

    // What arrives between the last frame and the join is dropped by the join itself.
    t.incoming.push_back(received("u_ann", MediaKind::Camera, 151, std::nullopt));
    join_quietly(chat);
    chat.frame();
    EXPECT_TRUE(t.incoming.empty());
    // Sequence 151 from a member would pass the filter, so an empty filter shows that the frame
    // was thrown away before it got that far.
    EXPECT_TRUE(app.last_sequence.empty());
    EXPECT_TRUE(app.camera_workers.empty());
}

TEST(calls_Pump, ACameraPictureOverFullHdIsDroppedBeforeAnyDecoder) {
    Chat chat(true);
    auto& app = chat.app();
    chat.put_member("u_ann", std::string("sim://local"));
    join_quietly(chat);
    // A new encoder is made for each size, so the one picture it returns is a key frame that a
    // decoder can start from.
    auto encode_key_frame = [](std::uint32_t w, std::uint32_t h) {
        auto encoder = pelk_callstream::encoder::H264Encoder::create(w, h, 30);
        EXPECT_TRUE(encoder.ok());
        auto out = encoder->encode(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 90));
        EXPECT_TRUE(out.ok() && out.value());
        return out.value()->bytes;
    };
    // 4096 by 2304 is larger than 1920 by 1080 both ways. The frame is refused within the same
    // turn: it is counted, and no worker is created for its sender.
    chat.transport().incoming.push_back(
        received("u_ann", MediaKind::Camera, 0, std::nullopt, encode_key_frame(4096, 2304)));
    chat.frame();
    EXPECT_EQ(app.oversized_pictures, 1u);
    EXPECT_EQ(app.camera_workers.count("u_ann"), 0u);

    // The same member's next picture of a camera's size is decoded as usual.
    chat.transport().incoming.push_back(
        received("u_ann", MediaKind::Camera, 1, std::nullopt, encode_key_frame(640, 480)));
    // Decoding happens on a worker thread, so the picture appears some frames later and has to be
    // polled for.
    ASSERT_TRUE(chat.frames_until([&] { return app.camera_frames.count("u_ann") == 1; }));
    EXPECT_EQ(app.camera_frames.at("u_ann")->width, 640);
}

TEST(calls_Pump, APipelineThatFailsWhileRunningIsReopenedWithBackOff) {
    Chat chat(true);
    auto& app = chat.app();
    chat.put_member("u_ann", std::string("sim://local"));
    join_quietly(chat);
    auto now = std::chrono::steady_clock::now();
    // The app reads this clock by reference, so adding to `now` skips a retry pause at once. The
    // pipelines themselves still run in real time, which is why their results are polled for.
    app.media_clock = [&] { return now; };
    // A microphone that errors after a few buffers, as a device that goes away does.
    app.media_devices.microphone =
        "audiotestsrc is-live=true ! audioconvert ! audio/x-raw,rate=48000,channels=1 ! "
        "identity error-after=3 ! opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";
    app.call_state.muted = false;
    ASSERT_TRUE(chat.frames_until([&] { return app.call_status.has_value(); }));
    // `rfind` with position 0 tests for a prefix; the rest of the text is the pipeline's own error
    // message and is not fixed here.
    EXPECT_EQ(app.call_status->rfind("Microphone failed: ", 0), 0u) << *app.call_status;
    EXPECT_FALSE(app.mic_capture.has_value());

    // Not before the pause is over; then reopened, with a longer pause after the next failure.
    chat.frame();
    // The injected clock has not moved since the failure, so another frame must not reopen the
    // device.
    EXPECT_FALSE(app.mic_capture.has_value());
    now += app::PipelineRetry::kFirstPause;
    chat.frame();
    // The reopened pipeline has the same fault and may fail again before this check runs, so a
    // second failure counts as proof of the reopening too.
    EXPECT_TRUE(app.mic_capture.has_value() || app.mic_retry.failures == 2);
    ASSERT_TRUE(chat.frames_until([&] { return app.mic_retry.failures == 2; }));
    // The pause doubles from the first failure to the second. It is measured from the injected
    // clock, which has stood still since the reopening, so the expected time is exact.
    EXPECT_EQ(*app.mic_retry.next_try, now + 2 * app::PipelineRetry::kFirstPause);

    // A working device clears the status once it delivers, and once it has run steadily a
    // later failure starts over at the shortest pause.
    app.media_devices.microphone =
        "audiotestsrc is-live=true ! audioconvert ! audio/x-raw,rate=48000,channels=1 ! "
        "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true";
    // The working description is in place before the clock moves, so the next attempt uses it. The
    // longest pause is enough to cover whichever pause is pending.
    now += app::PipelineRetry::kLongestPause;
    ASSERT_TRUE(chat.frames_until([&] { return !app.call_status.has_value(); }));
    // The status goes away because sound was delivered, not merely because the pipeline opened, so
    // frames must have been sent by now.
    EXPECT_FALSE(chat.transport().sent.empty());
    // Delivering clears the message, but the failure count drops to 0 only after the pipeline has
    // run for `kSteadyAfter` on the injected clock. A device that works briefly and fails again
    // therefore keeps its longer pauses.
    now += app::PipelineRetry::kSteadyAfter;
    ASSERT_TRUE(chat.frames_until([&] { return app.mic_retry.failures == 0; }));

    // Playback fails the same way and says so.
    app.media_devices.playback =
        "appsrc name=src is-live=true format=time ! identity error-after=1 ! fakesink sync=false";
    // With the microphone off, the next status can come only from playback.
    app.call_state.muted = true;
    // The player is opened by received sound and its error arrives from GStreamer's threads a
    // little later, so packets are fed one per frame until the failure shows, 40 at most.
    for (std::uint64_t seq = 0; seq < 40 && !app.playback_retry.status; ++seq) {
        chat.transport().incoming.push_back(
            received("u_ann", MediaKind::Microphone, seq, std::nullopt));
        chat.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(app.call_status.has_value());
    EXPECT_EQ(app.call_status->rfind("Playback failed: ", 0), 0u) << *app.call_status;
    // The failed player is removed, so that a later packet can open a new one after the pause.
    EXPECT_EQ(app.playbacks.count("u_ann"), 0u);
}

TEST(calls_Pump, ReceivedAudioPlaysPerSenderUnlessDeafened) {
    for (bool deafened : {false, true}) {
        SCOPED_TRACE(deafened ? "deafened" : "listening");
        Chat chat(true);
        auto& app = chat.app();
        chat.put_member("u_ann", std::string("sim://local"));
        join_quietly(chat);
        // This has to follow the join, because joining clears deafened.
        app.call_state.deafened = deafened;
        // A player is already in place for her, so the app has no reason to open a real output
        // device.
        app.playbacks.emplace("u_ann", silent_playback());
        auto& t = chat.transport();
        for (std::uint64_t seq : {0, 1, 2})
            t.incoming.push_back(received("u_ann", MediaKind::Microphone, seq, std::nullopt));
        chat.frame();
        EXPECT_EQ(app.playbacks.at("u_ann").packets_queued(), deafened ? 0u : 3u);
        // The filter still records the frames a deafened user does not play.
        EXPECT_EQ((app.last_sequence[{"u_ann", MediaKind::Microphone}]), 2u);
        EXPECT_TRUE(t.sent.empty());  // muted and camera off
    }
}

TEST(calls_Pump, MicrophoneAndCameraShareOneSequenceWithTheirOwnTimeSteps) {
    Chat chat(true);
    auto& app = chat.app();
    join_quietly(chat);
    app.mic_capture = audio::open_microphone_capture(
        "audiotestsrc is-live=true ! audioconvert ! audioresample ! "
        "audio/x-raw,rate=48000,channels=1 ! "
        "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true");
    ASSERT_TRUE(app.mic_capture.has_value());
    app.camera_capture = audio::open_video_capture(
        "videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1 "
        "! videoconvert ! "
        "video/x-raw,format=RGBA,width=640,height=480 ! appsink name=sink sync=false max-buffers=2 "
        "drop=true",
        640, 480);
    ASSERT_TRUE(app.camera_capture.has_value());
    auto encoder = pelk_callstream::encoder::H264Encoder::create(640, 480, 30);
    ASSERT_TRUE(encoder.ok());
    app.camera_encoder.emplace(std::move(*encoder));
    // The flags change only once the captures and the encoder are in place, with no frame in
    // between. A frame with the flags still set would drop the captures, and one without captures
    // could open the app's own devices.
    app.call_state.muted = false;
    app.call_state.audio_only = false;

    auto& t = chat.transport();
    auto count = [&](MediaKind kind) {
        return std::count_if(t.sent.begin(), t.sent.end(),
                             [&](const auto& f) { return f.kind == kind; });
    };
    // Several frames of both kinds are needed, since a separate counter for each kind would go
    // unnoticed if only one kind had been sent.
    ASSERT_TRUE(chat.frames_until(
        [&] { return count(MediaKind::Microphone) >= 3 && count(MediaKind::Camera) >= 2; }));
    for (std::size_t i = 0; i < t.sent.size(); ++i) {
        const auto& frame = t.sent[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(frame.sender, "u_me");
        // The position in the sent list is the sequence, whichever kind the frame is. One kind on
        // its own therefore shows gaps where the other kind took a number.
        EXPECT_EQ(frame.sequence, i);
        // The timestamp multiplies the shared sequence by the kind's own step: 20 ms for the
        // microphone, so 3 gives 60 ms, and 33 ms for the camera, so 3 gives 99 ms.
        EXPECT_EQ(frame.timestamp, media::timestamp_for(frame.kind, i));
        EXPECT_LE(frame.payload.size(), media::MEDIA_PAYLOAD_LIMIT);
    }
    EXPECT_EQ(media::timestamp_for(MediaKind::Microphone, 3),
              (media::MediaTimestamp{0, 60'000'000}));
    EXPECT_EQ(media::timestamp_for(MediaKind::Camera, 3), (media::MediaTimestamp{0, 99'000'000}));
    // The counter holds the next number to use, which equals the number of frames sent so far.
    EXPECT_EQ(app.media_sequence, t.sent.size());

    // The camera pictures decode on the receiving side into a tile image of their sender.
    chat.put_member("u_ann", std::string("sim://local"));
    app.call_state.audio_only = true;
    app.call_state.muted = true;
    std::uint64_t seq = 0;
    for (const auto& frame : t.sent) {
        if (frame.kind != MediaKind::Camera) continue;
        // The local user's own pictures come back under u_ann's name, numbered from 0 as a fresh
        // stream. Their order is kept, because later pictures depend on the key frame that leads
        // them.
        auto copy = received("u_ann", MediaKind::Camera, seq++, std::nullopt, frame.payload);
        t.incoming.push_back(std::move(copy));
    }
    // Decoded on the sender's worker, handed back at a later frame.
    ASSERT_TRUE(chat.frames_until([&] { return app.camera_frames.count("u_ann") == 1; }));
    EXPECT_EQ(app.camera_frames.at("u_ann")->width, 640);
    EXPECT_EQ(app.camera_frames.at("u_ann")->height, 480);

    // Leaving releases every capture, player, decoder and image and starts the sequence over.
    app.playbacks.emplace("u_ann", silent_playback());
    // A player is added just before leaving, so that the check for empty players has something to
    // prove.
    chat.activate(tg::CallLeave{});
    chat.frame();
    EXPECT_FALSE(app.mic_capture.has_value());
    EXPECT_FALSE(app.camera_capture.has_value());
    EXPECT_FALSE(app.camera_encoder.has_value());
    EXPECT_TRUE(app.playbacks.empty());
    EXPECT_TRUE(app.camera_workers.empty());
    EXPECT_TRUE(app.camera_frames.empty());
    EXPECT_TRUE(app.last_sequence.empty());
    EXPECT_EQ(app.media_sequence, 0u);
    EXPECT_FALSE(app.call_status.has_value());
}

TEST(calls_Pump, AMembersScreenStreamBecomesTheirScreenImage) {
    Chat chat(true);
    auto& app = chat.app();
    chat.put_member("u_ann", std::string("sim://local"));
    join_quietly(chat);
    auto sender = pelk_callstream::session::VideoStreamSender::create(64, 48, 30);
    ASSERT_TRUE(sender.ok());
    std::vector<std::uint8_t> picture(64 * 48 * 4, 200);
    auto offer = sender->offer_frame(picture, pelk_callstream::session::Clock::now());
    // An offer can end in something other than bytes to send. `get_if` then gives null, and the
    // assertion stops the test before the pointer is used.
    auto* bytes = std::get_if<std::vector<std::uint8_t>>(&offer);
    ASSERT_NE(bytes, nullptr);
    chat.transport().incoming.push_back(
        received("u_ann", MediaKind::ScreenShare, 0, std::nullopt, *bytes));
    ASSERT_TRUE(chat.frames_until([&] { return app.screen_frames.count("u_ann") == 1; }));
    EXPECT_EQ(app.screen_frames.at("u_ann")->width, 64);
    // Screens have workers and images of their own. The empty camera map shows that the kind of a
    // frame picks its path, so a member can show both at once.
    EXPECT_EQ(app.screen_workers.count("u_ann"), 1u);
    EXPECT_TRUE(app.camera_frames.empty());
}

TEST(calls_Pump, MutingAudioOnlyOrLosingWritePermissionDropsTheCaptures) {
    struct Row {
        const char* name;
        bool muted, audio_only, writable;
    };
    // In the second row both choices stay off, so the lost permission is the one reason left for
    // the captures to go.
    const Row rows[] = {
        {"muted and audio only", true, true, true},
        {"write permission lost mid-call", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Chat chat(true);
        auto& app = chat.app();
        join_quietly(chat);
        app.mic_capture = audio::open_microphone_capture(
            "audiotestsrc is-live=true ! audioconvert ! audioresample ! "
            "audio/x-raw,rate=48000,channels=1 ! "
            "opusenc ! appsink name=sink sync=false max-buffers=8 drop=true");
        app.camera_capture = audio::open_video_capture(
            "videotestsrc is-live=true ! videoconvert ! "
            "video/x-raw,format=RGBA,width=640,height=480 ! "
            "appsink name=sink sync=false max-buffers=2 drop=true",
            640, 480);
        app.call_state.muted = row.muted;
        app.call_state.audio_only = row.audio_only;
        // The app learns its permissions as a frame runs: what went out before is not counted.
        if (!row.writable) chat.set_write(false);
        // The first frame lets the app notice the change and drop its captures. The list is
        // emptied after it, so anything found later was sent by the second frame.
        chat.frame();
        chat.transport().sent.clear();
        chat.frame();
        EXPECT_FALSE(app.mic_capture.has_value());
        EXPECT_FALSE(app.camera_capture.has_value());
        EXPECT_TRUE(chat.transport().sent.empty());
    }
}

TEST(calls_Pump, AFrameOverThePayloadLimitStopsItsSource) {
    Chat chat(true);
    auto& app = chat.app();
    join_quietly(chat);
    app.camera_capture = audio::open_video_capture(
        "videotestsrc is-live=true ! videoconvert ! video/x-raw,format=RGBA,width=640,height=480 ! "
        "appsink name=sink sync=false max-buffers=2 drop=true",
        640, 480);
    // The camera is published by hand, since the join was audio only. Otherwise the check that it
    // is no longer published could hold without anything having been withdrawn.
    app.media_transport->publish(MediaKind::Camera);
    // One byte over the limit of 2,097,152 is the smallest payload that must be refused.
    std::vector<std::uint8_t> big(media::MEDIA_PAYLOAD_LIMIT + 1, 0);
    EXPECT_FALSE(app.send_media_frame("u_me", MediaKind::Camera, {}, big));
    EXPECT_EQ(app.call_status,
              std::optional<std::string>("Camera stopped: encoded frame (2097153 bytes) exceeds "
                                         "Chat's 2097152 byte media limit"));
    EXPECT_FALSE(app.camera_capture.has_value());
    // A refused frame uses up no sequence number, so the next one that goes out still gets 0.
    EXPECT_EQ(app.media_sequence, 0u);
    EXPECT_TRUE(chat.transport().sent.empty());
    const auto& published = app.media_transport->bookkeeping().published;
    EXPECT_EQ(std::find(published.begin(), published.end(), MediaKind::Camera), published.end());

    // At the limit exactly the frame goes out.
    big.pop_back();
    // Sending does not need a running capture: the camera was closed above, yet this frame goes
    // out and moves the counter from 0 to 1.
    EXPECT_TRUE(app.send_media_frame("u_me", MediaKind::Camera, {}, big));
    EXPECT_EQ(app.media_sequence, 1u);
}

TEST(calls_Pump, TheSequenceLimitStopsAllMediaUntilRejoining) {
    Chat chat(true);
    auto& app = chat.app();
    join_quietly(chat);
    app.call_state.sharing = true;
    // The largest value is refused rather than used, so the counter cannot wrap to 0, which
    // receivers take as a restart of the sender's streams.
    app.media_sequence = std::numeric_limits<std::uint64_t>::max();
    // The second attempt must fail just like the first: the stop lasts and the message stays the
    // same.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(app.send_media_frame("u_me", MediaKind::Microphone, {}, {1}));
        EXPECT_EQ(
            app.call_status,
            std::optional<std::string>(
                "Media stopped: stream sequence limit reached. Leave and rejoin to restart it."));
    }
    EXPECT_FALSE(app.call_state.sharing);
    // The app ended the share itself, so the change is flagged as it would be for any other change
    // of sharing.
    EXPECT_TRUE(app.share_changed);
    EXPECT_TRUE(chat.transport().sent.empty());
    // Every published kind is withdrawn, not just the microphone whose frame hit the limit,
    // because all kinds draw on the same counter.
    EXPECT_TRUE(app.media_transport->bookkeeping().published.empty());

    chat.activate(tg::CallLeave{});
    chat.frame();
    // Leaving is what resets the counter. Without that, the rejoined call would stop at its first
    // frame.
    EXPECT_EQ(app.media_sequence, 0u);
    app.join_voice_channel("c_lounge", chat.doc());
    EXPECT_TRUE(app.send_media_frame("u_me", MediaKind::Microphone, {}, {1}));
    ASSERT_EQ(chat.transport().sent.size(), 1u);
    EXPECT_EQ(chat.transport().sent[0].sequence, 0u);
}

}  // namespace

// A call wakes the loop for its media only: frames a member sends give one turn however many
// came together (and another for any the turn left behind), a quiet call gives none. The loop
// waits as the window's does, and turns are counted, never timed.
TEST(calls_Pump, FramesFromAMemberWakeTheSleepingLoopAndAQuietCallSleeps) {
    struct Waker {
        std::mutex mutex;
        std::condition_variable woken;
        int wakes = 0;
    } waker;
    // The callback captures nothing, so the waker reaches it through the context pointer. It can
    // run on the receiving thread, hence the mutex around the count.
    pelk_ui::wake::install_waker(
        [](void* context) {
            auto* w = static_cast<Waker*>(context);
            std::lock_guard lock(w->mutex);
            ++w->wakes;
            w->woken.notify_all();
        },
        &waker);
    // The wakes that came while the loop slept; the bound keeps a broken loop from hanging the
    // test and measures nothing.
    auto sleep = [&](int interval, std::chrono::milliseconds bound) {
        // The count is tested under the lock before waiting, so a wake that came before the sleep
        // is not lost. Taking it resets it to 0, and several wakes that came together therefore
        // lead to one turn.
        std::unique_lock lock(waker.mutex);
        auto limit =
            interval == pelk_ui::frame::kNoTimer ? bound : std::chrono::milliseconds(interval);
        (void)waker.woken.wait_for(lock, limit, [&] { return waker.wakes > 0; });
        return std::exchange(waker.wakes, 0);
    };

    Chat chat(true);
    auto& app = chat.app();
    auto queue = std::make_shared<media::IncomingQueue>();
    // Offering a frame asks for a wake from the thread that offers it. This is the one link
    // between a received frame and the sleeping loop.
    queue->wake_on_frame(pelk_ui::wake::request_wake);
    chat.transport().queue = queue;
    chat.put_member("u_ann", std::string("sim://local"));
    join_quietly(chat);
    chat.frame();
    // The time labels' minute is a timer of its own, not the call's.
    app.normal_running = false;
    pelk_ui::frame::FramePacer pacer;
    // The pacer is asked after the frame has run, since what the frame leaves behind decides how
    // long the loop may sleep.
    auto turn = [&] {
        chat.frame();
        return pacer.next_interval_ms(app);
    };
    int interval = turn();
    EXPECT_EQ(interval, pelk_ui::frame::kNoTimer) << "a quiet call keeps no pace";
    // With no timer the bound applies, so this waits 100 ms and must see no wake at all.
    EXPECT_EQ(sleep(interval, std::chrono::milliseconds(100)), 0);

    // The count runs on through all rows and is raised before use, so the first frame is 1. No
    // frame is taken for a restart at 0 or dropped as a repeat.
    std::uint64_t sequence = 0;
    struct Row {
        const char* name;
        std::size_t frames;
        int turns;  // the wakes, one per turn, until the queue is empty
    };
    // In the last row the first turn takes `DRAIN_LIMIT` frames and leaves 10. Those need a wake
    // of their own, or they would lie in the queue until the member sends again.
    for (const Row& row : {Row{"one frame", 1, 1}, Row{"a burst", 20, 1},
                           Row{"more than a turn takes", media::DRAIN_LIMIT + 10, 2}}) {
        SCOPED_TRACE(row.name);
        std::thread receiver([&] {
            for (std::size_t i = 0; i < row.frames; ++i)
                (void)queue->offer(
                    received("u_ann", MediaKind::Microphone, ++sequence, std::nullopt));
        });
        // All frames are in the queue before the loop first sleeps, so the number of turns does
        // not depend on how the threads are scheduled. It also makes `sequence` fit to read here
        // again.
        receiver.join();
        int turns = 0;
        // If a wake is missing, the sleep gives 0 after 30 seconds and the loop ends with too few
        // turns, so the test fails instead of hanging.
        while (sleep(interval, std::chrono::seconds(30)) > 0) {
            ++turns;
            interval = turn();
            // Stopping on an empty queue avoids one more sleep, which would last the full 30
            // seconds.
            if (queue->size() == 0) break;
        }
        EXPECT_EQ(turns, row.turns);
        EXPECT_EQ(queue->size(), 0u);
        // The last number offered has been recorded, so the turns really handled the frames and
        // did not just empty the queue.
        EXPECT_EQ(app.last_sequence[std::pair("u_ann", MediaKind::Microphone)], sequence);
        EXPECT_EQ(interval, pelk_ui::frame::kNoTimer);
        EXPECT_EQ(sleep(interval, std::chrono::milliseconds(100)), 0) << "silence: no turn";
    }
    // The installed waker points at a local of this test, so it is removed before that local goes
    // out of scope and a later wake finds it gone.
    pelk_ui::wake::install_waker(nullptr, nullptr);
}
