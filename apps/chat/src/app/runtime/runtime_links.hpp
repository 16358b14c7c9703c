#pragma once
// The app object's RuntimeLinks record (ChatApp.links): the fields, who sets them and when.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime/agent_socket.hpp"
#include "app/runtime/runtime_outbox.hpp"
#include "model/chat_call_continuation.hpp"
#include "pelk_ui/action_host.hpp"
#include "pelk_ui/floating_surface.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget.hpp"

namespace app {

// The app object's links to the runtime and the agents: the action host every document change
// runs through, the continuity service's queue and the call it may hand over, the floating
// surface, the agents' socket and the replies that wait for the save. The runtime's hooks
// set them (app/runtime/continuity.cpp, app/calls/floating_call.cpp); sync serves the socket
// and writes the handed-over call's leave.
struct RuntimeLinks {
    pelk_ui::action_host::ActionHost action_host;
    RuntimeOutbox runtime_outbox;
    std::optional<model::ChatCallContinuation> pending_continuation;
    std::optional<std::string> remote_leave;
    bool announcement_sent = false;
    bool offer_accepted = false;
    bool confirmation_due = false;
    // The channel of a handed-over call ended with the runtime, whose leave the next sync
    // writes into the document.
    std::optional<std::string> ended_call_channel;
    // Once per app object, at the first sync of a normal start.
    bool stale_calls_left = false;
    std::optional<pelk_ui::widget::SurfaceRequest> surface_request;
    pelk_ui::Rect surface_anchor;
    // Agents' requests from the local socket (normal running only), the replies that go out
    // once the document is saved, and why the last save failed (agents' changes are refused
    // until a save works again).
    std::unique_ptr<AgentSocket> agent_socket;
    std::vector<std::pair<AgentRequest, std::string>> agent_replies_after_save;
    std::optional<std::string> save_failure;
    // Something the runtime shows changed: set by commands and frames, taken by the runtime
    // (take_state_changed).
    bool state_changed = false;
};

}  // namespace app
