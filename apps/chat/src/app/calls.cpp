// Publishing the local call flags and connecting to the other members of the call.

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/readers.hpp"

namespace app {

void ChatApp::after_join(crdt::Document& doc) {
    if (!call_state.in_call) return;
    // Every frame: a ticket that gave no connection is tried again, a dropped peer reconnects.
    for (const auto& member : doc::read_voice_members(doc, call_state.channel)) {
        if (is_self(member.user) || !member.ticket) continue;
        (void)media_transport->connect(*member.ticket);
        media_transport->subscribe(member.user, media::MediaKind::Microphone);
    }
}

void ChatApp::send_call_state(crdt::Document& doc) {
    if (!call_state.in_call) return;
    dispatch_action(doc, actions::build::set_call_state(call_state.channel, identity.id, call_state.muted,
                                                        call_state.deafened, call_state.audio_only));
}

void ChatApp::send_screen_share(crdt::Document& doc) {
    if (!call_state.in_call) return;
    dispatch_action(doc, actions::build::set_screen_share(call_state.channel, identity.id, call_state.sharing));
}

}  // namespace app
