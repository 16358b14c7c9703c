/*
 * Builds the call's control bar as data from the current call flags and write permission. It first
 * labels and measures each control, then passes the widths to layout_control_bar, and finally
 * copies the resulting rectangles back into the controls by index.
 */
#include "render_call/call_controls.hpp"

#include "app/state/app_view.hpp"
#include "render_call/call_geometry.hpp"

namespace app {

CallControlBar draw_call_controls(const AppView& app) {
    const CallState& call = app.call_state;
    CallControlLayout metrics =
        app.frame.call_metrics ? app.frame.call_metrics->layout : CallControlLayout{};
    bool writable = app.can_write();
    struct Spec {
        const char* key;
        bool active, danger, enabled;
        UiTarget target;
    };
    // The order here is the order on screen, filling rows from left to right. A set flag selects
    // the key of the opposite action: while muted, the control is marked active and offers unmute.
    const Spec specs[] = {
        {call.muted ? "chat-call-unmute" : "chat-call-mute", call.muted, false, writable,
         target::CallMute{}},
        {call.deafened ? "chat-call-undeafen" : "chat-call-deafen", call.deafened, false, writable,
         target::CallDeafen{}},
        {"chat-call-audio-only", call.audio_only, false, writable, target::CallAudioOnly{}},
        // Stopping a share never needs permission: a user must always be able to stop
        // showing their screen.
        {call.sharing ? "chat-call-stop-sharing" : "chat-call-share-screen", call.sharing, false,
         writable || call.sharing, target::CallShareScreen{}},
        // Collapsing and leaving never need permission.
        {"chat-call-collapse", false, false, true, target::CallExpand{}},
        {"chat-call-leave", false, true, true, target::CallLeave{}},
    };

    CallControlBar bar;
    std::vector<double> widths;
    for (const Spec& spec : specs) {
        CallControlLabel label = call_control_label(metrics, spec.key);
        widths.push_back(label.width);
        // The rectangle stays empty for now, since wrapping and centring depend on the widths of
        // all the controls.
        bar.controls.push_back(
            {std::move(label.text), spec.active, spec.danger, spec.enabled, spec.target, {}});
    }
    ControlBarGeometry geometry = layout_control_bar(app.frame.app_rect, widths, metrics);
    bar.rect = geometry.bar;
    // Buttons come back in the order of widths, which were pushed together with the controls, so
    // one index fits both.
    for (std::size_t i = 0; i < bar.controls.size(); ++i)
        bar.controls[i].rect = geometry.buttons[i];
    return bar;
}

}  // namespace app
