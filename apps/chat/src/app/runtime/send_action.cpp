/*
 * Delivers one JSON action from the command line to the chat's document. The argument, size and
 * JSON checks come first and need neither a chat nor a document. The payload is then offered to
 * the agent socket of the data directory, and it is decoded and dispatched here, on the stored
 * document, when there is no socket path or no chat is running. Either way ends in one text, and
 * that text being "ok" or not decides the exit status.
 */
#include "app/runtime/send_action.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "actions/action_context.hpp"
#include "actions/chat_doc_action.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "doc/paths.hpp"
#include "model/chat_action.hpp"
#include "pelk_ui/action_host.hpp"
#include "pelk_ui/app.hpp"

namespace app {
namespace {

int answer(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    return text == "ok" ? 0 : 1;
}

// No chat runs: the same decoder and the same action host, on the stored document.
std::string apply_offline(const std::string& payload) {
    auto store =
        open_workspace_store(pelk_ui::persist::StoreOptions{}, pelk_ui::persist::StoreHooks{});
    if (!store.ok()) return "cannot open the document: " + store.message();
    pelk_ui::app::App runtime_app("so.pelk.chat");
    register_chat_actions(runtime_app);
    auto decoded = runtime_app.action_registry().decode(
        pelk_actions::EncodedAction::from_text(std::string(model::CHAT_ACTION_KIND), payload));
    if (!decoded.ok()) return decoded.error().display();
    // typed points into the object that decoded owns, so decoded has to stay alive until the
    // dispatch below is done.
    const auto* typed = dynamic_cast<const actions::ChatDocAction*>(decoded.value().get());
    if (!typed) return pelk_actions::ActionError::refused("not a chat action").display();
    auto context = actions::action_context(typed->action());
    context.origin = "agent";
    pelk_ui::action_host::ActionHost host;
    // Checked before the dispatch, so a refused action neither changes the document nor reaches
    // the flush.
    if (auto refusal = request_refusal((*store)->doc(), typed->action()))
        return pelk_actions::ActionError::refused(*refusal).display();
    auto done =
        host.dispatch_with_context((*store)->doc(), model::CHAT_ACTION_KIND, *typed, context);
    if (!done.ok()) return done.error().display();
    // The dispatch works on the open document; "ok" is answered after the flush has succeeded, not
    // before.
    auto flushed = (*store)->flush();
    if (!flushed.ok()) return "cannot save the document: " + flushed.message();
    return "ok";
}

}  // namespace

// The flag counts at any position, so "x --send-action" is recognised here and then ends in the
// usage error of run_send_action.
bool is_send_action_command(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--send-action") return true;
    }
    return false;
}

int run_send_action(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "--send-action") {
        std::fprintf(stderr,
                     "pelk-chat: --send-action takes one ChatAction as JSON and nothing else\n"
                     "usage: pelk-chat --send-action '<ChatAction JSON>'\n");
        return 2;
    }
    const std::string& payload = args[1];
    // The 64 bytes leave room for the wrapper put round the payload below, which takes 33
    // characters.
    if (payload.size() > kAgentRequestLimit - 64) return answer("request exceeds 1 MiB");
    // Not JSON at all: the decoder's own error, the same answer the running chat would give.
    if (!nlohmann::json::accept(payload)) {
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                            payload.size());
        auto decoded = registered_decoder()->decode(bytes);
        if (!decoded.ok()) return answer(decoded.error().display());
    }
    auto dir = doc::data_dir();
    if (!dir) return answer("no data directory: set PELK_CHAT_DATA");

    if (auto socket = agent_socket_path(*dir)) {
        // The payload is spliced in as a JSON value, without quotes or escaping, which is why text
        // that is not JSON is dealt with above.
        std::string line = "{\"kind\":\"chat.action\",\"payload\":" + payload + "}";
        bool not_running = false;
        auto reply = send_agent_line(*socket, line, not_running);
        if (reply.ok()) return answer(*reply);
        // Only a chat that is not running leads on to the offline way. Another failure ends here,
        // as a running chat may still hold the document.
        if (!not_running) return answer("cannot reach the running chat: " + reply.message());
    }
    return answer(apply_offline(payload));
}

}  // namespace app
