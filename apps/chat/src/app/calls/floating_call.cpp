// The floating call's geometry and the chat's side of the desktop surface host: the pending
// request, the surface the host shows and the host's reports about it.

#include <utility>

#include "app/chat_app.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"
#include "render_call/floating_call.hpp"
#include "render_call/floating_geometry.hpp"

namespace app {
namespace {

using pelk_ui::Rect;
using pelk_ui::widget::SurfaceMessage;

constexpr double kOuterMargin = 8;

// The channel is part of the id: channel "general" gives "chat-call:general". A message about the
// surface of an earlier channel therefore fails the comparison in handle_surface_message.
std::string call_surface_id(const CallState& call) {
    return "chat-call:" + call.channel;
}

}  // namespace

std::optional<pelk_ui::widget::SurfaceRequest> ChatApp::floating_call_spec(
    const Rect& anchor, const Rect& surface) const {
    if (!call_state.in_call) return std::nullopt;
    pelk_ui::widget::SurfaceRequest request;
    request.surface_id = call_surface_id(call_state);
    request.message_key = "active-call:" + call_state.channel;
    request.title = "Active call";
    request.application_id = "so.pelk.chat";
    request.rect = surface;
    request.size = surface.size();
    request.anchor = anchor;
    return request;
}

// A hand-over counts as being on the desktop, so the surface stays listed and painted while it
// runs. An expanded call never counts.
bool ChatApp::call_on_desktop() const {
    const auto& placement = call_state.placement;
    return call_state.in_call && !call_state.expanded &&
           (placement.is_detached() || placement.is_handing_over());
}

// The exchange empties the member, so each pending request is handed out once.
std::optional<pelk_ui::widget::SurfaceRequest> ChatApp::take_surface_request() {
    return std::exchange(surface_request, std::nullopt);
}

void ChatApp::draw_surface(pelk_ui::widget::PaintContext& context) {
    // Each call repaints the surface: the regions the last one appended make way for the new.
    if (surface_regions_start && *surface_regions_start <= hit_regions.size()) {
        // Cuts everything from the stored start on: with a start of 12 and 15 regions, the last 3
        // go. A start beyond the end means the list has shrunk since, and nothing is cut.
        hit_regions.resize(*surface_regions_start);
    }
    // Recorded before the early return, so the start matches the current list even when nothing is
    // painted.
    surface_regions_start = hit_regions.size();
    if (!call_on_desktop()) return;
    views::Canvas canvas{
        views::Paint{context.scene, context.text, context.theme, context.transform}, hit_regions};
    draw_floating_call(*this, video_player, canvas, context.now);
}

std::vector<pelk_ui::widget::SurfaceEntry> ChatApp::surfaces() const {
    if (!call_on_desktop()) return {};
    Rect frame = call_surface_frame();
    return {{call_surface_id(call_state), call_surface_rect(),
             frame.inflate(kOuterMargin, kOuterMargin), call_state.placement.is_handing_over()}};
}

// Needs only a call, not a surface on the desktop, so it can name a surface that surfaces() leaves
// out.
std::optional<std::string> ChatApp::surface_id() const {
    if (!call_state.in_call) return std::nullopt;
    return call_surface_id(call_state);
}

// Messages for another surface, or outside a call, are dropped. Each early return skips the
// state_changed at the end, so only a message that reached the placement marks the state as
// changed.
void ChatApp::handle_surface_message(const SurfaceMessage& message) {
    if (!call_state.in_call || message.surface_id != call_surface_id(call_state)) return;
    auto& placement = call_state.placement;
    switch (message.kind) {
        case SurfaceMessage::Kind::Geometry: {
            if (!message.rect) return;
            auto rect = pelk_ui::floating_surface::protocol_rect(*message.rect);
            // Without a usable rectangle the placement stays as it was.
            if (!rect) return;
            placement.detach_at(*rect, message.size, message.flag);
            break;
        }
        case SurfaceMessage::Kind::Closed:
            // Counts only without a rectangle and while the placement is detached; any other close
            // report is ignored.
            if (message.rect || !placement.is_detached()) return;
            placement.set_return_flags();
            break;
        case SurfaceMessage::Kind::AdoptionConfirmed:
            placement.confirm_app_adoption(app_rect);
            break;
        case SurfaceMessage::Kind::ReturnToWindow:
        case SurfaceMessage::Kind::Reattach:
            placement.reattach_to_app(app_rect, call_anchor_rect());
            break;
    }
    state_changed = true;
}

}  // namespace app
