// The media pump: once per frame, sends the local call media and takes up what the other
// members sent. It never waits: captures, playback and the transport work behind queues.

#include <algorithm>
#include <limits>
#include <string>
#include <variant>

#include "app/chat_app.hpp"
#include "doc/readers.hpp"
#include "media/ticket.hpp"
#include "pelk_callstream/sps.hpp"
#include "pelk_ui/paint_image.hpp"

namespace app {

namespace {

constexpr std::uint32_t kCameraWidth = 640;
constexpr std::uint32_t kCameraHeight = 480;
constexpr std::uint32_t kCameraFps = 30;

// Who may send in this call: the other members, each with the endpoint its ticket names.
struct CallSenders {
    std::vector<std::pair<std::string, std::optional<std::string>>> members;

    // Only members of the call send; a frame that came over a connection must also come from
    // the endpoint the sender's ticket names (loopback frames carry no endpoint).
    bool accepts(const media::ReceivedFrame& received) const {
        for (const auto& [user, endpoint] : members) {
            if (user != received.frame.sender) continue;
            if (!received.endpoint_id) return true;
            if (endpoint && *endpoint == *received.endpoint_id) return true;
        }
        return false;
    }
};

CallSenders call_senders(const ChatApp& app, crdt::Document& doc) {
    CallSenders out;
    for (const auto& member : doc::read_voice_members(doc, app.call_state.channel)) {
        if (app.is_self(member.user)) continue;
        std::optional<std::string> endpoint;
        if (member.ticket) endpoint = media::ticket_endpoint_id(*member.ticket);
        out.members.emplace_back(member.user, std::move(endpoint));
    }
    return out;
}

// Sequence 0 with timestamp 0 starts a sender's stream again (a rejoin): every kind of that
// sender starts over, or a rejoining member's camera would stay filtered until its old
// sequence was passed. Otherwise only a newer sequence than the last accepted one passes.
bool accept_sequence(std::map<std::pair<std::string, media::MediaKind>, std::uint64_t>& last,
                     const media::MediaFrame& frame) {
    auto key = std::make_pair(frame.sender, frame.kind);
    if (frame.sequence == 0 && frame.timestamp == media::MediaTimestamp{}) {
        std::erase_if(last, [&](const auto& entry) { return entry.first.first == frame.sender; });
        last[key] = 0;
        return true;
    }
    auto found = last.find(key);
    if (found != last.end() && frame.sequence <= found->second) return false;
    last[key] = frame.sequence;
    return true;
}

}  // namespace

void ChatApp::release_media() {
    mic_capture.reset();
    playbacks.clear();
    camera_capture.reset();
    camera_encoder.reset();
    screen_capture.reset();
    screen_sender.reset();
    screen_grant.reset();
    camera_workers.clear();
    screen_workers.clear();
    last_sequence.clear();
    camera_frames.clear();
    screen_frames.clear();
    media_sequence = 0;
    call_status.reset();
    mic_retry = {};
    camera_retry = {};
    playback_retry = {};
    // No call, no peers: the connections of the last call close.
    if (media_transport) media_transport->retain_peers({});
}

void ChatApp::discard_incoming_media() {
    if (!media_transport) return;
    // The queue holds at most 128 frames; a few rounds also take what arrives meanwhile.
    for (int round = 0; round < 4; ++round) {
        if (media_transport->drain(media::DRAIN_LIMIT).empty()) break;
    }
}

void ChatApp::note_pipeline_ran(PipelineRetry& retry, std::chrono::steady_clock::time_point now) {
    if (retry.status && call_status == retry.status) call_status.reset();
    retry.ran(now);
}

bool ChatApp::send_media_frame(const std::string& sender, media::MediaKind kind,
                               media::MediaTimestamp timestamp, std::vector<std::uint8_t> payload) {
    if (payload.size() > media::MEDIA_PAYLOAD_LIMIT) {
        call_status = std::string(media::display_name(kind)) + " stopped: encoded frame (" +
                      std::to_string(payload.size()) + " bytes) exceeds Chat's " +
                      std::to_string(media::MEDIA_PAYLOAD_LIMIT) + " byte media limit";
        media_transport->unpublish(kind);
        switch (kind) {
            case media::MediaKind::ScreenShare:
                call_state.sharing = false;
                stop_screen_share();
                share_changed = true;
                break;
            case media::MediaKind::Camera:
                camera_capture.reset();
                camera_encoder.reset();
                break;
            case media::MediaKind::Microphone:
                mic_capture.reset();
                break;
        }
        return false;
    }
    if (media_sequence == std::numeric_limits<std::uint64_t>::max()) {
        call_status =
            "Media stopped: stream sequence limit reached. Leave and rejoin to restart it.";
        media_transport->unpublish(media::MediaKind::Microphone);
        media_transport->unpublish(media::MediaKind::Camera);
        media_transport->unpublish(media::MediaKind::ScreenShare);
        if (call_state.sharing) {
            call_state.sharing = false;
            stop_screen_share();
            share_changed = true;
        }
        return false;
    }
    media::MediaFrame frame{sender, std::move(payload), timestamp, media_sequence, kind};
    ++media_sequence;
    // The transport's own drops (full queues, unreachable peers) are not ours to report.
    (void)media_transport->send(std::move(frame));
    return true;
}

void ChatApp::pump_media(crdt::Document& doc) {
    if (!call_state.in_call) {
        release_media();
        // Media that arrives outside a call is never played at the next join.
        discard_incoming_media();
        return;
    }
    after_join(doc);
    if (!call_state.in_call) return;
    const bool writable = can_write();
    const std::string self = identity.id;
    const auto now = media_clock();

    // Microphone.
    if (!call_state.muted && !call_state.deafened && writable) {
        if (!mic_capture && mic_retry.may_open(now)) {
            mic_capture = audio::open_microphone_capture(media_devices.microphone);
            mic_retry.opened(now);
            // A packet leaves as soon as it is encoded, not up to a tick later.
            if (mic_capture && media_wake) mic_capture->wake_on_packet(media_wake);
        }
        if (mic_capture) {
            auto packets = mic_capture->drain_packets();
            if (!packets.empty() && !mic_capture->failure()) note_pipeline_ran(mic_retry, now);
            for (auto& packet : packets) {
                auto stamp = media::timestamp_for(media::MediaKind::Microphone, media_sequence);
                if (!send_media_frame(self, media::MediaKind::Microphone, stamp, std::move(packet)))
                    break;
            }
            if (mic_capture && mic_capture->failure()) {
                call_status = mic_retry.failed("Microphone", *mic_capture->failure(), now);
                mic_capture.reset();
            }
        }
    } else {
        mic_capture.reset();
    }

    // Camera.
    if (!call_state.audio_only && writable) {
        if (!camera_capture && camera_retry.may_open(now)) {
            camera_capture =
                audio::open_video_capture(media_devices.camera, kCameraWidth, kCameraHeight);
            camera_retry.opened(now);
            camera_encoder.reset();
            if (camera_capture && media_wake) camera_capture->wake_on_frame(media_wake);
            if (camera_capture) {
                auto made = pelk_callstream::encoder::H264Encoder::create(
                    kCameraWidth, kCameraHeight, kCameraFps);
                if (made.ok()) camera_encoder.emplace(std::move(*made));
            }
        }
        if (camera_capture && camera_encoder) {
            if (auto picture = camera_capture->latest_frame()) {
                if (!camera_capture->failure()) note_pipeline_ran(camera_retry, now);
                auto encoded = camera_encoder->encode(*picture);
                if (encoded.ok() && *encoded && !(*encoded)->bytes.empty()) {
                    std::vector<std::uint8_t> bytes = std::move((*encoded)->bytes);
                    video_player.feed_frame(bytes);
                    auto stamp = media::timestamp_for(media::MediaKind::Camera, media_sequence);
                    (void)send_media_frame(self, media::MediaKind::Camera, stamp, std::move(bytes));
                }
            }
        }
        if (camera_capture && camera_capture->failure()) {
            call_status = camera_retry.failed("Camera", *camera_capture->failure(), now);
            camera_capture.reset();
            camera_encoder.reset();
        }
    } else {
        camera_capture.reset();
        camera_encoder.reset();
    }

    // Screen.
    if (screen_capture && screen_sender) {
        if (auto picture = screen_capture->latest_frame()) {
            auto offer =
                screen_sender->offer_frame(*picture, pelk_callstream::session::Clock::now());
            if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&offer)) {
                auto stamp = media::timestamp_for(media::MediaKind::ScreenShare, media_sequence);
                (void)send_media_frame(self, media::MediaKind::ScreenShare, stamp,
                                       std::move(*bytes));
            } else if (auto* error = std::get_if<pelk_callstream::stream::FrameError>(&offer)) {
                call_status = "Screen sharing stopped: " + error->display_text();
                call_state.sharing = false;
                stop_screen_share();
                share_changed = true;
            }
        }
        // The stream may end under the capture (the desktop's own stop button closes the
        // portal's session): the share is then over, not silently frozen.
        if (screen_capture && screen_capture->failure()) {
            call_status = "Screen sharing stopped: " + *screen_capture->failure();
            call_state.sharing = false;
            stop_screen_share();
            share_changed = true;
        }
    }

    receive_media(doc, now);
}

void ChatApp::receive_media(crdt::Document& doc, std::chrono::steady_clock::time_point now) {
    auto received = media_transport->drain(media::DRAIN_LIMIT);
    if (!received.empty()) {
        CallSenders senders = call_senders(*this, doc);
        for (auto& item : received) {
            media::MediaFrame& frame = item.frame;
            if (is_self(frame.sender)) continue;
            if (!senders.accepts(item)) continue;
            if (!accept_sequence(last_sequence, frame)) continue;
            switch (frame.kind) {
                case media::MediaKind::Microphone:
                    if (!call_state.deafened) play_audio(frame, now);
                    break;
                case media::MediaKind::Camera: {
                    // Read the size before any decoder exists for it: one member's huge key
                    // frame must not cost every listener a giant decoder.
                    auto size = pelk_callstream::h264::check_picture_size(
                        frame.payload, kCameraMaxWidth, kCameraMaxHeight);
                    if (!size.within) {
                        ++oversized_pictures;
                        break;
                    }
                    auto& worker = camera_workers[frame.sender];
                    if (!worker) worker = make_camera_worker(media_wake);
                    (void)worker->offer(std::move(frame.payload));
                    break;
                }
                case media::MediaKind::ScreenShare: {
                    // The stream's header sizes are checked by the receiver (at most 4096 by
                    // 4096) and its decoder refuses H.264 that announces more than the header.
                    auto& worker = screen_workers[frame.sender];
                    if (!worker) worker = make_screen_worker(media_wake);
                    (void)worker->offer(std::move(frame.payload));
                    break;
                }
            }
        }
    }
    // The newest decoded pictures go into the maps the call tiles paint.
    for (auto& [sender, worker] : camera_workers) {
        if (auto image = worker->take_picture()) camera_frames[sender] = std::move(*image);
    }
    for (auto& [sender, worker] : screen_workers) {
        if (auto image = worker->take_picture()) screen_frames[sender] = std::move(*image);
    }
}

void ChatApp::play_audio(const media::MediaFrame& frame,
                         std::chrono::steady_clock::time_point now) {
    auto found = playbacks.find(frame.sender);
    if (found == playbacks.end()) {
        if (!playback_retry.may_open(now)) return;
        auto opened = audio::open_opus_playback(media_devices.playback);
        if (!opened) return;
        playback_retry.opened(now);
        found = playbacks.emplace(frame.sender, std::move(*opened)).first;
    }
    audio::OpusPlayback& playback = found->second;
    playback.push_packet(frame.payload);
    if (playback.failure()) {
        call_status = playback_retry.failed("Playback", *playback.failure(), now);
        playbacks.erase(found);
        return;
    }
    if (playback.packets_queued() > 0) note_pipeline_ran(playback_retry, now);
}

}  // namespace app
