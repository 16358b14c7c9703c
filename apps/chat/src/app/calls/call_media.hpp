#pragma once
// The app object's CallMedia record (ChatApp.call_media): the fields, who sets them and when.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/calls/media_retry.hpp"
#include "app/calls/screen_opening.hpp"
#include "app/calls/video_decoding.hpp"
#include "app/state/call_state.hpp"
#include "audio/call_tones.hpp"
#include "audio/capture.hpp"
#include "audio/launch_strings.hpp"
#include "audio/playback.hpp"
#include "media/media_frame.hpp"
#include "media/media_transport.hpp"
#include "pelk_callstream/encoder.hpp"
#include "pelk_callstream/session.hpp"
#include "pelk_ui/capture.hpp"
#include "pelk_ui/wake.hpp"
#include "pelk_ui/widget/video_player.hpp"

namespace app {

// The call the local user is in and everything that moves its media. The call commands
// (app/calls/calls.cpp) and runtime messages change the call; the media pump
// (app/calls/media_pump.cpp), the last step of each sync, opens, runs and releases the rest;
// screen sharing (app/calls/screen_share.cpp) owns the portal's request and the capture.
struct CallMedia {
    CallState call_state;
    audio::CallTones call_tones;
    std::unique_ptr<media::MediaTransport> media_transport;
    pelk_ui::widget::video_player::VideoPlayer video_player;
    std::optional<audio::MicCapture> mic_capture;
    // One per remote sender.
    std::map<std::string, audio::OpusPlayback> playbacks;
    std::optional<audio::VideoCapture> camera_capture;
    std::optional<pelk_callstream::encoder::H264Encoder> camera_encoder;
    std::optional<audio::VideoCapture> screen_capture;
    std::optional<pelk_callstream::session::VideoStreamSender> screen_sender;
    std::map<std::string, pelk_ui::surface::ImageHandle> camera_frames;
    std::map<std::string, pelk_ui::surface::ImageHandle> screen_frames;
    // One decoding thread per sender and kind; each hands its newest picture back into the
    // image maps above at the next pump step.
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>> camera_workers;
    std::map<std::string, std::unique_ptr<VideoDecodeWorker>> screen_workers;
    std::map<std::pair<std::string, media::MediaKind>, std::uint64_t> last_sequence;
    std::uint64_t media_sequence = 0;
    std::optional<std::string> call_status;
    // The pipelines the pump opens (tests put test sources and app sinks here), how a failed
    // one is reopened, and the clock and wake the pump and its workers use.
    audio::DeviceLaunches media_devices = audio::DeviceLaunches::desktop();
    PipelineRetry mic_retry;
    PipelineRetry camera_retry;
    PipelineRetry playback_retry;
    std::function<std::chrono::steady_clock::time_point()> media_clock =
        std::chrono::steady_clock::now;
    std::function<void()> media_wake = pelk_ui::wake::request_wake;
    // Received pictures dropped for announcing a size over their kind's limit.
    std::uint64_t oversized_pictures = 0;
    // The screen share's request is pending until the portal answers; the opening runs until
    // its capture opened; the grant keeps the portal's session (and so the stream) open while
    // sharing.
    std::unique_ptr<pelk_ui::capture::CaptureRequest> capture_request;
    std::optional<std::string> capture_target;
    std::unique_ptr<ScreenOpening> screen_opening;
    std::optional<pelk_ui::capture::CaptureGrant> screen_grant;
    bool share_changed = false;
};

}  // namespace app
