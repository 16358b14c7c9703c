// Agents against a running pelk-chat under a private Xvfb: the round trip of one action on its
// own connection (and through `pelk-chat --send-action`), and the actions a second that one
// client pipelining its requests on one connection gets answered.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include "chat_process.hpp"
#include "pelk_ui/xvfb.hpp"

namespace {

using namespace app_bench;

// The chat's socket: the only one in its private runtime directory.
std::optional<fs::path> find_socket(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "run" / "pelk-chat", ec)) {
        if (entry.is_socket()) return entry.path();
    }
    return std::nullopt;
}

int connect_to(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(),
                std::min(path.string().size(), sizeof address.sun_path - 1));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A message from an agent into the starter workspace's text channel.
std::string message_action(int n) {
    return R"({"SendMessage":{"channel":"c_general","id":"m_agent)" + std::to_string(n) +
           R"(","author":"u_agent","ts":1782477600,"text":"An agent's line","parent":null,"attachment":null,"mentions":[],"reference":null}})";
}

std::string request_line(int n) {
    return "{\"kind\":\"chat.action\",\"payload\":" + message_action(n) + "}\n";
}

// Reads reply lines until `count` have come or the chat goes quiet for 20 s; the number of "ok".
int read_replies(int fd, int count) {
    std::string in;
    int lines = 0, ok = 0;
    char chunk[65536];
    while (lines < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        in.append(chunk, static_cast<std::size_t>(n));
        std::size_t at = 0, end;
        while ((end = in.find('\n', at)) != std::string::npos) {
            ok += in.compare(at, end - at, "ok") == 0;
            ++lines;
            at = end + 1;
        }
        in.erase(0, at);
    }
    return ok;
}

// Milliseconds from sending one request on a fresh connection to its answer, median of 21.
std::optional<double> round_trip_ms(const fs::path& socket, int& next) {
    std::vector<double> samples;
    for (int i = 0; i < 21; ++i) {
        auto start = Clock::now();
        int fd = connect_to(socket);
        if (fd < 0) return std::nullopt;
        std::string line = request_line(next++);
        bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
        int ok = sent ? read_replies(fd, 1) : 0;
        ::close(fd);
        if (ok != 1) return std::nullopt;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(samples);
}

// The same through the command line, process start included, median of 7.
std::optional<double> send_action_ms(const fs::path& dir, int& next) {
    std::vector<double> samples;
    for (int i = 0; i < 7; ++i) {
        std::string payload = message_action(next++);
        auto start = Clock::now();
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            setenv("PELK_CHAT_DATA", (dir / "data").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 1);
            execl(PELK_CHAT_BIN, "pelk-chat", "--send-action", payload.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return std::nullopt;
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(samples);
}

// Actions a second answered "ok" for one client that writes `count` requests on one connection
// without waiting and then reads every answer.
std::optional<double> pipelined_per_s(const fs::path& socket, int count, int& next) {
    int fd = connect_to(socket);
    if (fd < 0) return std::nullopt;
    std::string all;
    for (int i = 0; i < count; ++i) all += request_line(next++);
    auto start = Clock::now();
    std::thread writer([&] {
        std::string_view rest(all);
        while (!rest.empty()) {
            ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    });
    int ok = read_replies(fd, count);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    ::close(fd);
    if (ok != count) {
        std::fprintf(stderr, "app_agents_bench: %d of %d pipelined requests answered ok\n", ok,
                     count);
        return std::nullopt;
    }
    return count / seconds;
}

}  // namespace

int main() {
    pelk_ui::testing::Xvfb xvfb("1280x800x24");
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "app_agents_bench: no Xvfb, agent figures not measured\n");
        return 0;
    }
    fs::path dir = make_temp_dir("app_agents_bench_");
    {
        Chat chat(xvfb.display(), dir);
        std::optional<fs::path> socket;
        for (int i = 0; i < 1000 && !socket && chat.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            socket = find_socket(dir);
        }
        if (!socket) {
            std::fprintf(stderr, "app_agents_bench: the chat's socket did not appear\n");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let it finish starting
            int next = 0;
            if (auto ms = round_trip_ms(*socket, next))
                std::printf("bench: app.agent_round_trip_ms %.2f ms\n", *ms);
            else
                std::fprintf(stderr, "app_agents_bench: a request was not answered ok\n");
            if (auto ms = send_action_ms(dir, next))
                std::printf("bench: app.agent_send_action_ms %.1f ms\n", *ms);
            else
                std::fprintf(stderr, "app_agents_bench: pelk-chat --send-action failed\n");
            if (auto rate = pipelined_per_s(*socket, 5000, next))
                std::printf("bench: app.agent_actions_per_s %.0f /s\n", *rate);
        }
    }
    fs::remove_all(dir);
    return 0;
}
