// The current call's participants as the call views draw them.

#include "app/state/app_view.hpp"

namespace app {

std::vector<CallTile> AppView::call_tiles() const {
    std::vector<CallTile> tiles;
    const CallState& call = call_state;
    tiles.push_back({local.identity.id, !call.muted, call.muted, call.audio_only, call.sharing});
    auto found = lists.voice_members.find(call.channel);
    if (found == lists.voice_members.end()) return tiles;
    for (const doc::VoiceMember& member : found->second) {
        // The local user's own entry is the first tile already.
        if (is_self(member.user)) continue;
        tiles.push_back({member.user, member.talking && !member.muted, member.muted,
                         member.audio_only, member.sharing});
    }
    return tiles;
}

std::optional<std::string> AppView::featured_participant() const {
    if (call_state.sharing) return local.identity.id;
    auto found = lists.voice_members.find(call_state.channel);
    if (found == lists.voice_members.end()) return std::nullopt;
    for (const doc::VoiceMember& member : found->second) {
        if (!is_self(member.user) && member.sharing) return member.user;
    }
    return std::nullopt;
}

}  // namespace app
