/*
 * Runs both ends of the agents' socket. On the chat's side a worker thread reads lines from one
 * connection at a time: serve splits off a line, parse_agent_request extracts the payload, and
 * hand_over queues it and waits. The UI thread empties the queue in serve_agent_requests, decodes
 * and dispatches each payload, and sets the promise whose text the worker writes back. A stop flag
 * and an eventfd end the worker, which is joined before its descriptors are closed.
 * send_agent_line is the client and needs only the socket's path.
 */
#include "app/agent_socket.hpp"
#include "app/pairing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "actions/chat_action_decoder.hpp"
#include "actions/chat_doc_action.hpp"
#include "app/chat_app.hpp"
#include "doc/ids.hpp"
#include "model/chat_action.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A directory only its owner, this user, may enter (and not a link to one).
bool is_private_dir(const fs::path& dir) {
    // lstat does not follow a link, so a link to a private directory fails S_ISDIR. The mask 077
    // covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and fails.
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool make_private_dir(const fs::path& dir) {
    // An existing directory must pass the same check as a new one: in a shared place such as /tmp
    // another user may have made it first.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_dir(dir);
}

// The byte after one JSON value that starts at `at` (after white space), or npos. Only finds
// the value's extent; the JSON reader judges its content.
std::size_t skip_value(std::string_view text, std::size_t at) {
    // For {"a":[1,2]} depth goes 1, 2, 1, 0 and the index after the last brace is returned; the
    // comma is passed over because depth is 2 there. Brackets inside a string do not count.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // A backslash takes the next byte with it, so the escaped quote in "a\"b" does not end
            // the string.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
                if (depth == 0) return i + 1;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '{': case '[': ++depth; break;
            case '}': case ']':
                // Numbers and literals have no closing byte of their own, so they end before a
                // bracket, comma or white space: for 12} the result is the index of the brace.
                if (depth == 0) return i;  // the end of the enclosing object
                if (--depth == 0) return i + 1;
                break;
            case ',': case ' ': case '\t': case '\r': case '\n':
                if (depth == 0) return i;
                break;
            default: break;
        }
    }
    return depth == 0 && !in_string ? text.size() : std::string::npos;
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
}

std::shared_ptr<const pelk_actions::ActionDecoder>& decoder_slot() {
    static std::shared_ptr<const pelk_actions::ActionDecoder> slot;
    return slot;
}
std::mutex& decoder_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a peer that has
        // hung up an EPIPE error instead of a SIGPIPE, which by default ends the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<fs::path> private_runtime_dir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        fs::path dir(xdg);
        if (dir.is_absolute() && is_private_dir(dir)) return dir;
    }
    fs::path fallback = fs::path("/tmp") / ("pelk-chat-" + std::to_string(::getuid()));
    if (make_private_dir(fallback)) return fallback;
    return std::nullopt;
}

std::optional<fs::path> agent_socket_path(const fs::path& data_dir) {
    auto runtime = private_runtime_dir();
    if (!runtime) return std::nullopt;
    fs::path dir = *runtime / "pelk-chat";
    if (!make_private_dir(dir)) return std::nullopt;
    std::error_code ec;
    // Links and dot parts are resolved so that different spellings of one directory give the same
    // hash; weakly_canonical also accepts a directory that does not exist yet.
    fs::path absolute = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
    if (ec) absolute = data_dir;
    absolute = absolute.lexically_normal();
    // "/data/" and "/data" are the same directory.
    if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
    // Hashing gives a name of fixed length however long the data directory's path is: "chat-", 16
    // hex digits and ".sock" make 26 characters. Chat and client must derive it alike to meet.
    std::uint64_t hash = doc::fnv1a64(absolute.string());
    char name[40];
    std::snprintf(name, sizeof name, "chat-%016llx.sock", static_cast<unsigned long long>(hash));
    fs::path path = dir / name;
    // A path as long as sun_path is refused too, since the terminating zero needs a byte.
    if (path.string().size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

base::Result<std::string> parse_agent_request(std::string_view line) {
    nlohmann::json envelope;
    try {
        // This tree serves only to reject bad JSON and non-objects. It keeps a single value for a
        // repeated key, so duplicates have to be found in the text itself.
        envelope = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        return base::error(std::string("malformed request: ") + e.what());
    }
    if (!envelope.is_object()) return base::error("malformed request: expected an object");

    // Walk the top-level keys by hand: the payload goes to the decoder exactly as sent (so its
    // own checks, duplicate keys among them, still apply) and a repeated envelope key is an error.
    std::optional<std::string> kind;
    std::optional<std::string> payload;
    // In {"kind":"chat.action","payload":{}} the walk starts at 1, behind the brace. The key ends
    // at 7, the colon moves on to 8, the value ends at 21 and the comma moves on to 22, where the
    // next key starts.
    std::size_t at = skip_space(line, 0) + 1;
    while (true) {
        at = skip_space(line, at);
        if (at < line.size() && line[at] == '}') break;
        std::size_t key_end = skip_value(line, at);
        if (key_end == std::string::npos) return base::error("malformed request");
        std::string key = nlohmann::json::parse(line.substr(at, key_end - at)).get<std::string>();
        at = skip_space(line, key_end) + 1;  // the colon
        std::size_t value_start = skip_space(line, at);
        std::size_t value_end = skip_value(line, value_start);
        if (value_end == std::string::npos) return base::error("malformed request");
        std::string_view value = line.substr(value_start, value_end - value_start);
        if (key == "kind") {
            if (kind) return base::error("malformed request: duplicate key \"kind\"");
            auto parsed = nlohmann::json::parse(value);
            if (!parsed.is_string()) return base::error("malformed request: \"kind\" must be a string");
            kind = parsed.get<std::string>();
        } else if (key == "payload") {
            if (payload) return base::error("malformed request: duplicate key \"payload\"");
            payload = std::string(value);
        } else {
            return base::error("malformed request: unknown key \"" + key + "\"");
        }
        at = skip_space(line, value_end);
        if (at < line.size() && line[at] == ',') ++at;
    }
    if (!kind) return base::error("malformed request: missing \"kind\"");
    if (!payload) return base::error("malformed request: missing \"payload\"");
    // Pairing kinds must be tested first, because the next line turns down everything but the chat
    // action kind.
    if (is_pairing_request_kind(*kind)) return pairing_request_payload(*kind, *payload);
    if (*kind != model::CHAT_ACTION_KIND) return base::error(pelk_actions::ActionError::unknown_type(*kind).display());
    return *payload;
}

void use_registered_decoder(std::shared_ptr<const pelk_actions::ActionDecoder> decoder) {
    std::lock_guard lock(decoder_mutex());
    decoder_slot() = std::move(decoder);
}

std::shared_ptr<const pelk_actions::ActionDecoder> registered_decoder() {
    // The lock covers both the test and the creation, so two threads cannot each install a
    // default. The returned shared_ptr keeps the decoder alive during a decode even if
    // use_registered_decoder replaces it meanwhile.
    std::lock_guard lock(decoder_mutex());
    if (!decoder_slot()) {
        decoder_slot() = std::make_shared<const actions::ChatActionDecoder>(std::string(model::CHAT_ACTION_KIND));
    }
    return decoder_slot();
}

std::string apply_agent_request(ChatApp& app, crdt::Document& doc, std::string_view payload) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    auto decoded = registered_decoder()->decode(bytes);
    if (!decoded.ok()) return decoded.error().display();
    // The decoder can be replaced from outside, so the type of its action is checked, not assumed.
    // typed points to an object that decoded owns, so decoded must outlive the dispatch.
    const auto* typed = dynamic_cast<const actions::ChatDocAction*>(decoded.value().get());
    if (!typed) return pelk_actions::ActionError::refused("not a chat action").display();
    // Agents act with the user's permissions, like every other change.
    if (!app.can_write()) return pelk_actions::ActionError::refused("the workspace is read-only").display();
    auto done = app.dispatch_action_from(doc, typed->action(), "agent");
    if (!done.ok()) return done.error().display();
    return "ok";
}

void serve_agent_requests(ChatApp& app, crdt::Document& doc, AgentSocket& socket) {
    while (auto request = socket.take_request()) {
        // On true the reply is left to the pairing code: a promise takes one value only, so it
        // must not be set here as well.
        if (serve_pairing_request(request->payload, request->reply)) continue;
        request->reply->set_value(apply_agent_request(app, doc, request->payload));
        // Each action may change the document: the lists are read again below in sync.
    }
}

// Everything the background thread works with. The descriptors, options and queue are set up
// before the thread starts and not replaced while it runs, so it needs no lock for them.
struct AgentSocket::Worker {
    int listen_fd = -1;
    int wake_fd = -1;
    AgentSocketOptions options;
    BoundedChannel<AgentRequest> requests{1};
    std::atomic<bool> stop{false};
    std::thread thread;

    ~Worker() {
        // The order matters: stop is set before the wake-up so that the woken thread sees it, and
        // the join precedes the closes so that the thread never polls a closed, perhaps reused,
        // descriptor number.
        stop.store(true);
        if (wake_fd >= 0) {
            // The event is never read back, so wake_fd stays readable and later polls in the
            // thread return at once too.
            std::uint64_t one = 1;
            (void)!::write(wake_fd, &one, sizeof one);
        }
        if (thread.joinable()) thread.join();
        if (listen_fd >= 0) ::close(listen_fd);
        if (wake_fd >= 0) ::close(wake_fd);
    }

    // Waits until fd is readable; false on stop, time-out or error.
    bool wait_readable(int fd, std::chrono::milliseconds timeout) const {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int n = ::poll(fds, 2, static_cast<int>(timeout.count()));
        if (n <= 0 || stop.load() || (fds[1].revents & POLLIN)) return false;
        // A hang-up counts as readable, so that the recv that follows can report the end of the
        // stream.
        return (fds[0].revents & (POLLIN | POLLHUP)) != 0;
    }

    std::string hand_over(std::string payload) {
        // The queued request shares the promise, so the UI thread can still set its value after
        // this side has stopped waiting.
        auto reply = std::make_shared<std::promise<std::string>>();
        auto answer = reply->get_future();
        if (!requests.try_send({std::move(payload), reply})) return "busy: too many waiting requests";
        auto deadline = Clock::now() + options.reply_timeout;
        // Slices of 50 ms let the thread notice stop soon; ~Worker blocks in its join until this
        // returns.
        while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (stop.load()) return "the chat is closing";
            if (Clock::now() >= deadline) return "timed out waiting for the chat";
        }
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return "the chat is closing";
        }
    }

    void serve(int fd) {
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel reports the uid the peer had when it connected, whatever the request says.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != options.allowed_uid) {
            (void)write_all(fd, "refused: peer is not this user\n");
            return;
        }
        std::string buffer;
        char chunk[65536];
        while (!stop.load()) {
            std::size_t end = buffer.find('\n');
            if (end == std::string::npos) {
                // Bounds the memory taken by a peer that never ends its line. As this is tested
                // before each recv, the buffer holds at most the limit plus one chunk, 1048576 +
                // 65536 bytes.
                if (buffer.size() > kAgentRequestLimit) {
                    (void)write_all(fd, "request exceeds 1 MiB\n");
                    return;
                }
                if (!wait_readable(fd, options.idle_timeout)) return;
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // A last request without its line end still counts.
                    if (buffer.empty()) return;
                    // The added line end keeps the erase below right. The next round then finds an
                    // empty buffer, meets the end of the stream again and returns.
                    end = buffer.size();
                    buffer.push_back('\n');
                } else {
                    buffer.append(chunk, static_cast<std::size_t>(n));
                    continue;
                }
            }
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Catches a line that crossed the limit and ended within one chunk: 1040000 bytes
            // waiting plus 65536 ending in a line end make a line of 1105535.
            if (line.size() > kAgentRequestLimit) {
                (void)write_all(fd, "request exceeds 1 MiB\n");
                return;
            }
            // Blank lines get no reply, so a client must not wait for one.
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            auto payload = parse_agent_request(line);
            std::string reply = payload.ok() ? hand_over(std::move(payload).value()) : payload.message();
            if (!write_all(fd, reply + "\n")) return;
        }
    }

    void run() {
        while (!stop.load()) {
            // The time-out only leads back to the stop test. An accepted connection is served to
            // its end before the next accept, so others wait in the listen backlog.
            if (!wait_readable(listen_fd, std::chrono::milliseconds(1000))) continue;
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }
};

AgentSocket::AgentSocket(fs::path path, std::unique_ptr<Worker> worker, BoundedChannel<AgentRequest> requests)
    : path_(std::move(path)), worker_(std::move(worker)), requests_(std::move(requests)) {}

AgentSocket::~AgentSocket() {
    worker_.reset();
    ::unlink(path_.c_str());
}

base::Result<std::unique_ptr<AgentSocket>> AgentSocket::start(const fs::path& path, AgentSocketOptions options) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return base::error("socket path too long: " + path.string());
    // address is zero-filled and longer than the path, so the copied path is already terminated.
    std::memcpy(address.sun_path, path.c_str(), path.string().size());

    struct stat info {};
    // bind fails on a path that exists even when nobody listens there, so a leftover socket has to
    // be removed first.
    if (::lstat(path.c_str(), &info) == 0) {
        // Only one chat runs per data directory (the document lock sees to it): a socket left
        // here belongs to one that ended without cleaning up.
        if (!S_ISSOCK(info.st_mode)) return base::error(path.string() + " exists and is not a socket");
        ::unlink(path.c_str());
    }

    // The Worker owns the descriptors from here on: an early return destroys it, which closes what
    // was opened and skips the join while there is no thread.
    auto worker = std::make_unique<Worker>();
    worker->options = options;
    worker->requests = BoundedChannel<AgentRequest>(options.queue_capacity);
    worker->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (worker->listen_fd < 0) return base::error(errno_text("socket"));
    if (::bind(worker->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return base::error(errno_text("bind"));
    }
    // The directory is private already; the socket itself is the user's alone too.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(worker->listen_fd, 16) != 0) {
        std::string error = errno_text("listen");
        ::unlink(path.c_str());
        return base::error(error);
    }
    worker->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->wake_fd < 0) {
        ::unlink(path.c_str());
        return base::error(errno_text("eventfd"));
    }
    BoundedChannel<AgentRequest> requests = worker->requests;
    // Moving the unique_ptr leaves the Worker at its address, and its destructor joins the thread,
    // so this bare pointer stays valid as long as the thread runs.
    Worker* raw = worker.get();
    worker->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<AgentSocket>(new AgentSocket(path, std::move(worker), std::move(requests)));
}

base::Result<std::string> send_agent_line(const fs::path& socket_path, std::string_view line, bool& not_running,
                                          std::chrono::milliseconds timeout) {
    not_running = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.string().size() >= sizeof address.sun_path) return base::error("socket path too long");
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.string().size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::error(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // ENOENT means there is no socket file, ECONNREFUSED a file without a listener. Other
        // failures leave the flag false. errno is read before close can change it.
        not_running = errno == ENOENT || errno == ECONNREFUSED;
        std::string error = errno_text("connect");
        ::close(fd);
        return base::error(error);
    }
    std::string request(line);
    request.push_back('\n');
    // A chat that refuses the request (too large, wrong peer) answers before reading it all:
    // a failed send still leaves its answer to read.
    bool sent = write_all(fd, request);
    std::string send_error = sent ? std::string() : errno_text("send");
    ::shutdown(fd, SHUT_WR);
    std::string reply;
    char chunk[4096];
    // One deadline covers the whole reply: left shrinks each round, so a reply that trickles in
    // cannot stretch the wait.
    auto deadline = Clock::now() + timeout;
    while (reply.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd poll_fd{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
            ::close(fd);
            return base::error("no answer from the running chat");
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto end = reply.find('\n');
    // A failed send is reported only if no reply came, since the chat's own refusal says more.
    if (end == std::string::npos && reply.empty()) {
        return base::error(sent ? "the running chat closed the connection" : send_error);
    }
    // Success means that a reply came, not that the request was accepted: "busy: …" is returned
    // just like "ok". Without a line end, end is npos and the whole text is returned.
    return reply.substr(0, end);
}

}  // namespace app
