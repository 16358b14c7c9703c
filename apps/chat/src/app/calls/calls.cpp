// Joining a voice channel, publishing the local call flags and connecting to the other
// members of the call.

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/readers.hpp"

namespace app {

void ChatApp::join_voice_channel(std::string_view channel, crdt::Document& doc) {
    if (!can_write()) return;
    std::string user = identity.id;
    std::string target(channel);
    // Joining the call one is already in runs the steps again without leaving it.
    if (call_state.in_call && call_state.channel != target) {
        dispatch_action(doc, actions::build::leave_call(call_state.channel, user));
    }
    // Whatever arrived while not in a call is stale by now.
    if (!call_state.in_call) discard_incoming_media();
    call_state.enter(target);
    dispatch_action(doc, actions::build::join_call(target, user));
    if (auto ticket = media_transport->local_ticket()) {
        dispatch_action(doc, actions::build::set_call_ticket(target, user, *ticket));
    }
    send_call_state(doc);
    media_transport->publish(media::MediaKind::Microphone);
    after_join(doc);
    call_tones.play_join();
    state_changed = true;
}

void ChatApp::after_join(crdt::Document& doc) {
    if (!call_state.in_call) return;
    std::vector<doc::VoiceMember> others;
    std::vector<std::string> tickets;
    for (auto& member : doc::read_voice_members(doc, call_state.channel)) {
        if (is_self(member.user) || !member.ticket) continue;
        tickets.push_back(*member.ticket);
        others.push_back(std::move(member));
    }
    // Peers of members who left the call are closed; the rest stay.
    media_transport->retain_peers(tickets);
    // Every frame: a ticket that gave no connection is tried again, a dropped peer reconnects.
    for (const auto& member : others) {
        (void)media_transport->connect(*member.ticket);
        media_transport->subscribe(member.user, media::MediaKind::Microphone);
    }
}

void ChatApp::send_call_state(crdt::Document& doc) {
    if (!call_state.in_call) return;
    dispatch_action(
        doc, actions::build::set_call_state(call_state.channel, identity.id, call_state.muted,
                                            call_state.deafened, call_state.audio_only));
}

void ChatApp::send_screen_share(crdt::Document& doc) {
    if (!call_state.in_call) return;
    dispatch_action(
        doc, actions::build::set_screen_share(call_state.channel, identity.id, call_state.sharing));
}

}  // namespace app
