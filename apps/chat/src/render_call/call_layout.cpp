// The current call's participants and where the expanded call puts them.

#include "app/chat_app.hpp"
#include "render_call/call_controls.hpp"
#include "render_call/call_geometry.hpp"
#include "render_call/call_tiles.hpp"

namespace app {

std::vector<CallTile> ChatApp::call_tiles() const {
    std::vector<CallTile> tiles;
    const CallState& call = call_state;
    tiles.push_back({identity.id, !call.muted, call.muted, call.audio_only, call.sharing});
    auto found = voice_members.find(call.channel);
    if (found == voice_members.end()) return tiles;
    for (const doc::VoiceMember& member : found->second) {
        // The local user's own entry is the first tile already.
        if (is_self(member.user)) continue;
        tiles.push_back({member.user, member.talking && !member.muted, member.muted,
                         member.audio_only, member.sharing});
    }
    return tiles;
}

std::optional<std::string> ChatApp::featured_participant() const {
    if (call_state.sharing) return identity.id;
    auto found = voice_members.find(call_state.channel);
    if (found == voice_members.end()) return std::nullopt;
    for (const doc::VoiceMember& member : found->second) {
        if (!is_self(member.user) && member.sharing) return member.user;
    }
    return std::nullopt;
}

pelk_ui::Rect ChatApp::call_stage_rect() const {
    CallControlLayout metrics = call_metrics ? call_metrics->layout : CallControlLayout{};
    return call_stage(app_rect, draw_call_controls(*this).rect, metrics);
}

CallLayout ChatApp::call_layout() const {
    pelk_ui::Rect stage = call_stage_rect();
    std::size_t tiles = call_tiles().size();
    return featured_participant() ? featured_layout(stage, tiles) : grid_layout(stage, tiles);
}

pelk_ui::Rect ChatApp::expanded_call_rect() const {
    CallLayout layout = call_layout();
    if (!layout.tiles.empty()) return layout.tiles.front();
    if (layout.featured_stage) return *layout.featured_stage;
    return call_stage_rect();
}

}  // namespace app
