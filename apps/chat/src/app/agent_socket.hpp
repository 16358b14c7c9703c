#pragma once
// The agents' road into a running chat: a Unix-domain socket in the user's private runtime
// directory, one request per line, {"kind":"chat.action","payload":<ChatAction JSON>}, at most
// 1 MiB. A background thread accepts connections from the user's own uid only and hands each
// request to the UI thread, which decodes it with the registered "chat.action" decoder and runs
// it through the app object's action host under the same permission check as every other
// change; the reply line is "ok" or the error's text.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/channel.hpp"
#include "base/result.hpp"
#include "crdt/document.hpp"
#include "pelk_actions/registry.hpp"

namespace app {

class ChatApp;

inline constexpr std::size_t kAgentRequestLimit = 1024 * 1024;

// $XDG_RUNTIME_DIR when it is an absolute directory of ours that nobody else may enter, else
// /tmp/pelk-chat-<uid> made and checked the same way; none when neither can be had.
std::optional<std::filesystem::path> private_runtime_dir();
// The socket of the chat whose data directory is `data_dir` (one per data directory).
std::optional<std::filesystem::path> agent_socket_path(const std::filesystem::path& data_dir);

// One request line (without its line end) split into its payload's JSON text; an error text
// for a line that is not a request of kind "chat.action".
base::Result<std::string> parse_agent_request(std::string_view line);

struct AgentRequest {
    std::string payload;
    std::shared_ptr<std::promise<std::string>> reply;
};

struct AgentSocketOptions {
    // Peers of any other uid are refused.
    uid_t allowed_uid = ::getuid();
    // A peer that sends nothing this long is dropped.
    std::chrono::milliseconds idle_timeout{5000};
    // How long a request waits for the UI thread before it is answered with a time-out.
    std::chrono::milliseconds reply_timeout{10000};
    std::size_t queue_capacity = 32;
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
    AgentSocket(std::filesystem::path path, std::unique_ptr<Worker> worker, BoundedChannel<AgentRequest> requests);

    std::filesystem::path path_;
    std::unique_ptr<Worker> worker_;
    BoundedChannel<AgentRequest> requests_;
};

// The decoder the runtime's registry holds for "chat.action" (set at action registration);
// until then the chat's own decoder of that kind.
void use_registered_decoder(std::shared_ptr<const pelk_actions::ActionDecoder> decoder);
std::shared_ptr<const pelk_actions::ActionDecoder> registered_decoder();

// Runs every waiting request through the app object and answers it (UI thread, from sync).
void serve_agent_requests(ChatApp& app, crdt::Document& doc, AgentSocket& socket);
// One request's answer: "ok" or the error text.
std::string apply_agent_request(ChatApp& app, crdt::Document& doc, std::string_view payload);

// The client side: sends one line and returns the reply line. `not_running` is set (and an
// error returned) when no chat listens on the socket.
base::Result<std::string> send_agent_line(const std::filesystem::path& socket, std::string_view line,
                                          bool& not_running,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

}  // namespace app
