#pragma once
// Pairing devices through the running chat: `pelk-chat --invite`, `--join TICKET` and `--peers`
// send one request over the agents' socket; the running chat hands it to the runtime's document
// sync service. Also what the sync service needs to know of the chat's document.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/agent_socket.hpp"
#include "doc_sync/service.hpp"

namespace app {

// The agents' socket's handlers of the pairing request kinds ("sync.invite", "sync.join",
// "sync.peers"); a join answers later, from the sync service's turn.
std::vector<std::pair<std::string, AgentRequestHandler>> pairing_request_handlers();

// True when the command line (after the program name) asks for --invite, --join or --peers.
bool is_pairing_command(const std::vector<std::string>& args);
// Prints the ticket, "ok", the peer list or the error; 0 on success, 1 on failure, 2 for a
// usage error.
int run_pairing_command(const std::vector<std::string>& args);

// Members are the people of "users", whose id derives from their device key; a new device is
// written there when paired; attachments name the blobs to fetch.
doc_sync::SyncHooks chat_sync_hooks();

}  // namespace app
