// Screen sharing: the runtime's screen-capture request (the desktop's own picker through the
// portal), the capture of the granted node and the call-stream sender that the media pump
// feeds. A share is shown as on only once pictures can flow: a capture that cannot be opened
// or a sender that cannot be made leaves the flag off and says why in the call status.

#include <string>
#include <utility>

#include "app/chat_app.hpp"

namespace app {
namespace {

constexpr std::uint32_t kShareWidth = 1280;
constexpr std::uint32_t kShareHeight = 960;
constexpr std::uint32_t kShareFps = 30;

std::string could_not_start(const std::string& reason) {
    return "Screen sharing could not start: " + reason;
}

bool is_cancelled(const std::string& message) {
    return message.rfind(pelk_ui::capture::kCancelledText, 0) == 0;
}

}  // namespace

bool ChatApp::request_screen_share(std::optional<std::string> target) {
    // A capture still opening belongs to the last request: it is still pending too.
    if (capture_request || screen_opening || !can_write()) return false;
    capture_request = pelk_ui::capture::request_screen_capture({true, true, true});
    capture_target = std::move(target);
    return true;
}

void ChatApp::poll_screen_share() {
    if (capture_request) {
        if (auto answer = capture_request->try_take()) {
            capture_request.reset();
            std::optional<std::string> target = std::exchange(capture_target, std::nullopt);
            if (answer->ok()) {
                if (target) {
                    start_screen_share(std::move(*answer).value(), kShareWidth, kShareHeight,
                                       std::move(target));
                } else if (call_state.in_call && !call_state.sharing && can_write()) {
                    start_screen_share(std::move(*answer).value(), kShareWidth, kShareHeight,
                                       std::nullopt);
                }
                // Otherwise the grant is dropped, which closes the portal's session.
            } else if (target) {
                end_call_continuation(*target);
            } else if (call_state.in_call && !is_cancelled(answer->message())) {
                // A cancelled picker is the user's own choice; any other failure is told.
                call_status = could_not_start(answer->message());
                state_changed = true;
            }
        }
    }
    if (screen_opening) {
        if (auto opened = screen_opening->try_take()) finish_screen_share(std::move(*opened));
    }
}

void ChatApp::start_screen_share(pelk_ui::capture::CaptureGrant grant, std::uint32_t width,
                                 std::uint32_t height, std::optional<std::string> target) {
    screen_opening = std::make_unique<ScreenOpening>(std::move(grant), std::move(target), width,
                                                     height, media_devices.screen, media_wake);
}

void ChatApp::finish_screen_share(std::optional<audio::VideoCapture> capture) {
    std::unique_ptr<ScreenOpening> opening = std::move(screen_opening);
    const std::optional<std::string>& target = opening->target;
    // The user may have left, stopped or lost write permission while the capture opened.
    if (!call_state.in_call || (!target && (call_state.sharing || !can_write()))) {
        if (target) end_call_continuation(*target);
        return;
    }
    std::optional<std::string> failure;
    std::optional<pelk_callstream::session::VideoStreamSender> sender;
    if (!capture) {
        failure = "the screen capture could not be opened";
    } else {
        auto made = pelk_callstream::session::VideoStreamSender::create(opening->width,
                                                                        opening->height, kShareFps);
        if (made.ok()) {
            sender.emplace(std::move(made).value());
        } else {
            failure = made.message();
        }
    }
    if (failure) {
        // A handed-over call whose screen cannot be shared is ended as a refused capture is.
        if (target) {
            end_call_continuation(*target);
        } else {
            call_status = could_not_start(*failure);
            state_changed = true;
        }
        return;
    }
    screen_capture = std::move(capture);
    if (screen_capture && media_wake) screen_capture->wake_on_frame(media_wake);
    screen_sender = std::move(sender);
    screen_grant.emplace(std::move(opening->grant));
    media_transport->publish(media::MediaKind::ScreenShare);
    if (call_status && call_status->rfind("Screen sharing", 0) == 0) call_status.reset();
    call_state.sharing = true;
    // Announced for a handed-over call too: the other members feature the screen by the flag.
    share_changed = true;
    state_changed = true;
    if (target) {
        runtime_outbox.announced_target = *target;
        confirmation_due = true;
    }
}

void ChatApp::stop_screen_share() {
    screen_capture.reset();
    screen_sender.reset();
    screen_grant.reset();
    media_transport->unpublish(media::MediaKind::ScreenShare);
}

}  // namespace app
