#include "app/runtime/agent_socket.hpp"
#include "app/runtime/pairing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "doc/ids.hpp"
#include "pelk_actions/error.hpp"
#include "pelk_ui/wake.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A directory only its owner, this user, may enter (and not a link to one).
bool is_private_dir(const fs::path& dir) {
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_dir(dir);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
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
    fs::path absolute = fs::weakly_canonical(fs::absolute(data_dir, ec), ec);
    if (ec) absolute = data_dir;
    absolute = absolute.lexically_normal();
    // "/data/" and "/data" are the same directory.
    if (absolute.has_relative_path() && absolute.filename().empty())
        absolute = absolute.parent_path();
    std::uint64_t hash = doc::fnv1a64(absolute.string());
    char name[40];
    std::snprintf(name, sizeof name, "chat-%016llx.sock", static_cast<unsigned long long>(hash));
    fs::path path = dir / name;
    if (path.string().size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
    return path;
}

namespace {

// Replies on their way from the UI thread to the socket thread, which the eventfd wakes.
struct Outbox {
    struct Reply {
        std::uint64_t connection;
        std::uint64_t sequence;
        std::string text;
    };
    std::mutex mutex;
    std::vector<Reply> replies;
    int wake_fd = -1;

    ~Outbox() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    void ring() const {
        std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }
    void post(std::uint64_t connection, std::uint64_t sequence, std::string text) {
        bool first = false;
        {
            std::lock_guard lock(mutex);
            first = replies.empty();
            replies.push_back({connection, sequence, std::move(text)});
        }
        // One ring per batch: the socket thread takes every reply waiting when it wakes.
        if (first) ring();
    }
};

enum ExchangeState : int { Waiting, Claimed, Dropped };

// How many requests of one connection may be on their way at once; a client that sends more
// is read no further until answers go out.
constexpr std::size_t kPipelineDepth = 256;

}  // namespace

struct AgentRequest::Exchange {
    std::atomic<int> state{Waiting};
    std::atomic<bool> answered{false};
    std::uint64_t connection = 0;
    std::uint64_t sequence = 0;
    std::shared_ptr<Outbox> outbox;

    // The socket's side: gives up on a request the UI thread has not claimed.
    bool drop() {
        int expected = Waiting;
        return state.compare_exchange_strong(expected, Dropped);
    }
};

AgentRequest::AgentRequest(std::string kind, std::string payload,
                           std::shared_ptr<Exchange> exchange)
    : kind_(std::move(kind)), payload_(std::move(payload)), exchange_(std::move(exchange)) {}

bool AgentRequest::claim() {
    int expected = Waiting;
    return exchange_->state.compare_exchange_strong(expected, Claimed);
}

void AgentRequest::answer(std::string text) {
    if (exchange_->answered.exchange(true)) return;
    exchange_->outbox->post(exchange_->connection, exchange_->sequence, std::move(text));
}

struct AgentSocket::Worker {
    // One request line of a connection on its way: sent to the UI thread (`exchange`), or
    // answered already (`reply`). Replies leave in the order the lines came.
    struct InFlight {
        std::uint64_t sequence = 0;
        std::shared_ptr<AgentRequest::Exchange> exchange;
        Clock::time_point queued_at;
        std::optional<std::string> reply;
    };
    struct Connection {
        int fd = -1;
        std::string in;
        std::string out;
        Clock::time_point line_since;  // when the client could start its current line
        std::deque<InFlight> pipeline;
        std::uint64_t next_sequence = 1;
        bool blocked = false;  // a complete line waits for room in the queue
        bool read_closed = false;
        bool closing = false;  // close once `out` is written
        bool dead = false;
    };

    int listen_fd = -1;
    AgentSocketOptions options;
    base::BoundedQueue<AgentRequest> requests{1, pelk_ui::wake::request_wake};
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    std::atomic<bool> stop{false};
    std::map<std::uint64_t, Connection> connections;
    std::uint64_t next_connection = 1;
    std::thread thread;

    ~Worker() {
        stop.store(true);
        if (outbox->wake_fd >= 0) outbox->ring();
        if (thread.joinable()) thread.join();
        for (auto& [id, c] : connections) {
            drop_waiting(c);
            ::close(c.fd);
        }
        if (listen_fd >= 0) ::close(listen_fd);
    }

    // Requests nobody took yet are not applied once their client is gone.
    static void drop_waiting(Connection& c) {
        for (auto& entry : c.pipeline) {
            if (entry.exchange) (void)entry.exchange->drop();
        }
    }

    // Moves the answered requests at the head of the pipeline to the output, in order.
    static void flush_ready(Connection& c) {
        bool emptied = false;
        while (!c.pipeline.empty() && c.pipeline.front().reply) {
            c.out.append(*c.pipeline.front().reply);
            c.out.push_back('\n');
            c.pipeline.pop_front();
            emptied = c.pipeline.empty();
        }
        if (emptied) c.line_since = Clock::now();
    }

    // A reply the socket gives itself, after every request before it.
    static void reply(Connection& c, std::string text) {
        c.pipeline.push_back({c.next_sequence++, nullptr, {}, std::move(text)});
        flush_ready(c);
    }

    // Takes every complete line the connection holds, each on its way at once: a client may
    // send its next request before the answer to the last one came.
    void take_lines(std::uint64_t id, Connection& c) {
        c.blocked = false;
        while (!c.closing && c.pipeline.size() < kPipelineDepth) {
            std::size_t end = c.in.find('\n');
            if (end == std::string::npos) {
                if (c.in.size() > kAgentRequestLimit) {
                    reply(c, "request exceeds 1 MiB");
                    c.closing = true;
                    return;
                }
                // A last request without its line end still counts.
                if (!c.read_closed || c.in.empty()) return;
                end = c.in.size();
                c.in.push_back('\n');
            }
            std::string_view line(c.in.data(), end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.size() > kAgentRequestLimit) {
                reply(c, "request exceeds 1 MiB");
                c.closing = true;
                return;
            }
            if (line.find_first_not_of(" \t") == std::string::npos) {
                c.in.erase(0, end + 1);
                continue;
            }
            auto parsed = parse_agent_request(line);
            if (!parsed.ok()) {
                c.in.erase(0, end + 1);
                reply(c, parsed.message());
                continue;
            }
            if (!is_agent_request_kind(parsed->kind)) {
                c.in.erase(0, end + 1);
                reply(c, pelk_actions::ActionError::unknown_type(parsed->kind).display());
                continue;
            }
            auto exchange = std::make_shared<AgentRequest::Exchange>();
            exchange->connection = id;
            exchange->sequence = c.next_sequence;
            exchange->outbox = outbox;
            if (!requests.try_send(
                    AgentRequest(std::move(parsed->kind), std::move(parsed->payload), exchange))) {
                // A client with requests on their way waits for room; one without is told.
                if (!c.pipeline.empty()) {
                    c.blocked = true;
                    return;
                }
                c.in.erase(0, end + 1);
                reply(c, "busy: too many waiting requests; nothing was applied");
                continue;
            }
            c.in.erase(0, end + 1);
            c.pipeline.push_back(
                {c.next_sequence++, std::move(exchange), Clock::now(), std::nullopt});
            pelk_ui::wake::request_wake();
        }
    }

    void accept_clients() {
        while (true) {
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            Connection c;
            c.fd = fd;
            c.line_since = Clock::now();
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
                peer.uid != options.allowed_uid) {
                reply(c, "refused: peer is not this user");
                c.closing = true;
            } else if (connections.size() >= options.max_clients) {
                reply(c, "busy: too many clients");
                c.closing = true;
            }
            connections.emplace(next_connection++, std::move(c));
        }
    }

    static constexpr std::size_t kChunk = 65536;

    // Whether to read more from the client: not while its lines wait or its pipeline is full.
    static bool wants_input(const Connection& c) {
        return !c.read_closed && !c.closing && !c.blocked && c.pipeline.size() < kPipelineDepth &&
               c.in.size() <= kAgentRequestLimit + kChunk;
    }

    void read_from(std::uint64_t id, Connection& c) {
        char chunk[kChunk];
        // Reads no further than one line past the limit: that is enough to refuse it.
        while (c.in.size() <= kAgentRequestLimit + sizeof chunk) {
            ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
                break;
            }
            if (n == 0) {
                c.read_closed = true;
                break;
            }
            c.in.append(chunk, static_cast<std::size_t>(n));
        }
        take_lines(id, c);
    }

    void write_to(Connection& c) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = true;
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(n));
        }
    }

    void deliver_replies() {
        std::uint64_t count = 0;
        (void)!::read(outbox->wake_fd, &count, sizeof count);
        std::vector<Outbox::Reply> replies;
        {
            std::lock_guard lock(outbox->mutex);
            replies.swap(outbox->replies);
        }
        for (auto& [id, sequence, text] : replies) {
            auto found = connections.find(id);
            if (found == connections.end())
                continue;  // the client left; the reply has no one to go to
            Connection& c = found->second;
            for (auto& entry : c.pipeline) {
                if (entry.sequence == sequence) {
                    entry.reply = std::move(text);
                    entry.exchange.reset();
                    break;
                }
            }
            flush_ready(c);
        }
        // Answers make room: in the pipelines and in the queue every client shares.
        for (auto& [id, c] : connections) {
            if (!c.dead) take_lines(id, c);
        }
    }

    // Time limits: a line that does not come in time, a request the UI thread does not take.
    void enforce_limits(Clock::time_point now) {
        for (auto& [id, c] : connections) {
            if (c.closing && c.pipeline.empty()) continue;
            bool gave_up = false;
            for (auto& entry : c.pipeline) {
                if (entry.exchange && now - entry.queued_at >= options.queue_timeout &&
                    entry.exchange->drop()) {
                    entry.reply =
                        "refused: the chat did not take the request in time; nothing was applied";
                    entry.exchange.reset();
                    gave_up = true;
                }
            }
            if (gave_up) {
                flush_ready(c);
                take_lines(id, c);
            } else if (c.blocked) {
                take_lines(id, c);  // the queue may have room again
            }
            if (!c.closing && c.pipeline.empty() && now - c.line_since >= options.line_timeout) {
                reply(c, "refused: no complete request line within " +
                             std::to_string(options.line_timeout.count() / 1000) + " s");
                c.closing = true;
            }
        }
    }

    int poll_timeout(Clock::time_point now) const {
        auto next = now + std::chrono::seconds(1);
        for (const auto& [id, c] : connections) {
            if (c.closing) continue;
            // A line waiting for room in the queue is tried again soon.
            if (c.blocked) next = std::min(next, now + std::chrono::milliseconds(5));
            if (c.pipeline.empty()) next = std::min(next, c.line_since + options.line_timeout);
            for (const auto& entry : c.pipeline) {
                if (entry.exchange) {
                    next = std::min(next, entry.queued_at + options.queue_timeout);
                    break;  // the oldest waiting one is due first
                }
            }
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<std::uint64_t> ids;
        while (!stop.load()) {
            fds.assign({{listen_fd, POLLIN, 0}, {outbox->wake_fd, POLLIN, 0}});
            ids.clear();
            for (auto& [id, c] : connections) {
                short events = 0;
                if (wants_input(c)) events |= POLLIN;
                if (!c.out.empty()) events |= POLLOUT;
                fds.push_back({c.fd, events, 0});
                ids.push_back(id);
            }
            int n = ::poll(fds.data(), fds.size(), poll_timeout(Clock::now()));
            if (stop.load()) break;
            if (n < 0 && errno != EINTR) break;
            if (n > 0) {
                if (fds[1].revents & POLLIN) deliver_replies();
                for (std::size_t i = 0; i < ids.size(); ++i) {
                    auto found = connections.find(ids[i]);
                    if (found == connections.end()) continue;
                    Connection& c = found->second;
                    short got = fds[i + 2].revents;
                    if (got & POLLIN) read_from(ids[i], c);
                    if ((got & (POLLHUP | POLLERR)) && !(got & POLLIN)) {
                        // Gone for good: a request nobody took yet is not applied.
                        drop_waiting(c);
                        c.dead = true;
                    }
                    if (!c.dead && !c.out.empty()) write_to(c);
                }
                if (fds[0].revents & POLLIN) accept_clients();
            }
            enforce_limits(Clock::now());
            for (auto it = connections.begin(); it != connections.end();) {
                Connection& c = it->second;
                if (!c.dead && !c.out.empty()) write_to(c);
                bool finished = c.out.empty() && c.pipeline.empty() &&
                                (c.closing || (c.read_closed && c.in.empty()));
                if (c.dead || finished) {
                    drop_waiting(c);
                    ::close(c.fd);
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

AgentSocket::AgentSocket(fs::path path, std::unique_ptr<Worker> worker,
                         base::BoundedQueue<AgentRequest> requests)
    : path_(std::move(path)), worker_(std::move(worker)), requests_(std::move(requests)) {}

AgentSocket::~AgentSocket() {
    worker_.reset();
    ::unlink(path_.c_str());
}

base::Result<std::unique_ptr<AgentSocket>> AgentSocket::start(const fs::path& path,
                                                              AgentSocketOptions options) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path)
        return base::error("socket path too long: " + path.string());
    std::memcpy(address.sun_path, path.c_str(), path.string().size());

    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        // Only one chat runs per data directory (the document lock sees to it): a socket left
        // here belongs to one that ended without cleaning up.
        if (!S_ISSOCK(info.st_mode))
            return base::error(path.string() + " exists and is not a socket");
        ::unlink(path.c_str());
    }

    auto worker = std::make_unique<Worker>();
    worker->options = options;
    worker->requests =
        base::BoundedQueue<AgentRequest>(options.queue_capacity, pelk_ui::wake::request_wake);
    worker->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (worker->listen_fd < 0) return base::error(errno_text("socket"));
    if (::bind(worker->listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return base::error(errno_text("bind"));
    }
    // The directory is private already; the socket itself is the user's alone too.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(worker->listen_fd, 64) != 0) {
        std::string error = errno_text("listen");
        ::unlink(path.c_str());
        return base::error(error);
    }
    worker->outbox->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (worker->outbox->wake_fd < 0) {
        ::unlink(path.c_str());
        return base::error(errno_text("eventfd"));
    }
    base::BoundedQueue<AgentRequest> requests = worker->requests;
    Worker* raw = worker.get();
    worker->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<AgentSocket>(
        new AgentSocket(path, std::move(worker), std::move(requests)));
}

base::Result<std::string> send_agent_line(const fs::path& socket_path, std::string_view line,
                                          bool& not_running, std::chrono::milliseconds timeout) {
    not_running = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.string().size() >= sizeof address.sun_path)
        return base::error("socket path too long");
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.string().size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::error(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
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
    auto deadline = Clock::now() + timeout;
    while (reply.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd poll_fd{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
            ::close(fd);
            return base::error("no answer from the running chat within " +
                               std::to_string(timeout.count() / 1000) +
                               " s; the request may still be applied");
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto end = reply.find('\n');
    if (end == std::string::npos && reply.empty()) {
        return base::error(sent ? "the running chat closed the connection" : send_error);
    }
    return reply.substr(0, end);
}

}  // namespace app
