#pragma once
// The agents' road into a running chat: a Unix-domain socket in the user's private runtime
// directory, one request per line, {"kind":<request kind>,"payload":<JSON>}, at most 1 MiB and
// complete within 10 s. A background thread serves every connected client at once (peers of the
// user's own uid only) and hands each request to the UI thread as soon as it is read (a client
// may send its next requests before the first is answered; answers keep the order of the
// lines). The UI thread runs it through the handler of its kind ("chat.action": the registered
// decoder and the app object's action host, under the same permission check as every other change).
// The reply line is "ok" or the error's text; "ok" for a change goes out only once the document is
// saved. A request is either applied and answered, or refused and never applied.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_queue.hpp"
#include "base/result.hpp"
#include "crdt/document.hpp"
#include "model/chat_action.hpp"
#include "pelk_actions/registry.hpp"

namespace app {

class ChatApp;

inline constexpr std::size_t kAgentRequestLimit = 1024 * 1024;

// $XDG_RUNTIME_DIR when it is an absolute directory of ours that nobody else may enter, else
// /tmp/pelk-chat-<uid> made and checked the same way; none when neither can be had.
std::optional<std::filesystem::path> private_runtime_dir();
// The socket of the chat whose data directory is `data_dir` (one per data directory).
std::optional<std::filesystem::path> agent_socket_path(const std::filesystem::path& data_dir);

// One request line (without its line end) split into its kind and its payload's JSON text, as
// sent; an error text for a line that is no request.
struct ParsedAgentRequest {
    std::string kind;
    std::string payload;
};
base::Result<ParsedAgentRequest> parse_agent_request(std::string_view line);

// What the handler of a request kind answers: the reply text, and whether it may go out only
// once the document is saved (the "ok" of a change); or that the handler answers later itself,
// through the AgentAnswer it was given (once, from the UI thread or any other).
struct AgentReply {
    std::string text;
    bool after_save = false;
    bool later = false;
};
using AgentAnswer = std::function<void(std::string text)>;
using AgentRequestHandler = std::function<AgentReply(
    ChatApp&, crdt::Document&, std::string_view payload, const AgentAnswer& answer)>;
// Makes a request kind known to every socket (UI thread, or before any socket starts); replaces
// the handler of a kind already known. "chat.action" and the pairing kinds are known from the
// start.
void register_agent_request_kind(std::string kind, AgentRequestHandler handler);
bool is_agent_request_kind(std::string_view kind);

// One request on its way from a client to the UI thread and its answer on the way back.
class AgentRequest {
  public:
    struct Exchange;
    AgentRequest(std::string kind, std::string payload, std::shared_ptr<Exchange> exchange);

    const std::string& kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    // UI thread, before handling: false when the socket already gave up on the request (its
    // client left, or it waited too long); from a true on it is the UI thread's to answer.
    bool claim();
    // Sends the reply line to the client, once.
    void answer(std::string text);

  private:
    std::string kind_;
    std::string payload_;
    std::shared_ptr<Exchange> exchange_;
};

struct AgentSocketOptions {
    // Peers of any other uid are refused.
    uid_t allowed_uid = ::getuid();
    // Each request line must be complete this long after the client may send it.
    std::chrono::milliseconds line_timeout{10000};
    // A request the UI thread has not taken this long after it arrived is refused unapplied.
    std::chrono::milliseconds queue_timeout{10000};
    std::size_t queue_capacity = 512;
    std::size_t max_clients = 64;
};

class AgentSocket {
  public:
    // Binds and listens (mode 0600; a stale socket file is replaced) and starts the thread.
    static base::Result<std::unique_ptr<AgentSocket>> start(const std::filesystem::path& path,
                                                            AgentSocketOptions options = {});
    // Stops the thread and removes the socket file.
    ~AgentSocket();
    AgentSocket(const AgentSocket&) = delete;
    AgentSocket& operator=(const AgentSocket&) = delete;

    // The next waiting request, without waiting (UI thread).
    std::optional<AgentRequest> take_request() { return requests_.try_receive(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    struct Worker;
    AgentSocket(std::filesystem::path path, std::unique_ptr<Worker> worker,
                base::BoundedQueue<AgentRequest> requests);

    std::filesystem::path path_;
    std::unique_ptr<Worker> worker_;
    base::BoundedQueue<AgentRequest> requests_;
};

// The decoder the runtime's registry holds for "chat.action" (set at action registration);
// until then the chat's own decoder of that kind.
void use_registered_decoder(std::shared_ptr<const pelk_actions::ActionDecoder> decoder);
std::shared_ptr<const pelk_actions::ActionDecoder> registered_decoder();

// Runs every waiting request through its kind's handler (UI thread, from sync). Replies that
// wait for the save go to the app object, which sends them when the runtime reports it.
void serve_agent_requests(ChatApp& app, crdt::Document& doc, AgentSocket& socket);
// Why an action asked for by an agent or the one-shot command would change nothing or write
// something wrong: the document's refusal, or an attachment whose file this device does not
// hold (no one could ever open it). None when it may be applied.
std::optional<std::string> request_refusal(const crdt::Document& doc,
                                           const model::ChatAction& action);
// The "chat.action" handler: "ok" (after the save) or the error or refusal text.
AgentReply apply_agent_request(ChatApp& app, crdt::Document& doc, std::string_view payload,
                               const AgentAnswer& answer = {});

// The client side: sends one line and returns the reply line. `not_running` is set (and an
// error returned) when no chat listens on the socket.
base::Result<std::string> send_agent_line(
    const std::filesystem::path& socket, std::string_view line, bool& not_running,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

}  // namespace app
