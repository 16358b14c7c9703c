#pragma once
// A desktop of the test's own for screen sharing: a private session bus, a headless PipeWire
// (pipewire and wireplumber under a private runtime directory) with a test picture as a video
// source, and the fake ScreenCast portal, which answers with that source's node and a
// connection to that PipeWire. Nothing of the machine's own session is used.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/session_bus.hpp"

namespace screen_share_test {

namespace fs = std::filesystem;

// A child process; `first_line` is its first line of output when asked for. Killed when dropped.
class Child {
  public:
    Child() = default;
    Child(const std::vector<std::string>& argv, bool read_first_line, const fs::path& log) {
        int out[2] = {-1, -1};
        if (read_first_line && pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log_fd >= 0) {
                dup2(log_fd, 2);
                if (!read_first_line) dup2(log_fd, 1);
            }
            if (read_first_line) {
                dup2(out[1], 1);
                close(out[0]);
                close(out[1]);
            }
            setpgid(0, 0);  // a child's own children end with it
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (!read_first_line) return;
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') first_line += c;
        close(out[0]);
    }
    Child(Child&& other) noexcept
        : first_line(std::move(other.first_line)), pid_(std::exchange(other.pid_, -1)) {}
    Child& operator=(Child&& other) noexcept {
        if (this != &other) {
            stop();
            pid_ = std::exchange(other.pid_, -1);
            first_line = std::move(other.first_line);
        }
        return *this;
    }
    ~Child() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool running() const { return pid_ > 0; }

    std::string first_line;

  private:
    pid_t pid_ = -1;
};

// Bounded waiting for a condition that another process makes true (not a measure of speed).
template <class F>
bool eventually(F done, int polls = 1000) {
    for (int i = 0; i < polls; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class Desktop {
  public:
    Desktop() {
        // Short: PipeWire's socket path must fit a socket address (108 bytes).
        std::string pattern = (fs::temp_directory_path() / "pelk-ss-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                 "PIPEWIRE_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // The test's own runtime directory: any PipeWire client in here finds only ours.
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("PIPEWIRE_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        bus_.emplace(dir_ / "services.log");
        if (has_bus()) setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    ~Desktop() {
        portal_.stop();
        source_.stop();
        wireplumber_.stop();
        pipewire_.stop();
        bus_.reset();
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool has_bus() const { return bus_ && !bus_->address().empty(); }
    fs::path pipewire_socket() const { return dir_ / "run" / "pipewire-0"; }

    // PipeWire with a 1280 by 960 test picture as a video source; answers the source's node.
    std::optional<std::uint32_t> start_screen_source() {
        pipewire_ = Child({"pipewire"}, false, dir_ / "services.log");
        if (!eventually([&] { return fs::exists(pipewire_socket()); })) return std::nullopt;
        wireplumber_ = Child({"wireplumber"}, false, dir_ / "services.log");
        source_ = Child({"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=ball",
                         "!", "video/x-raw,format=RGBA,width=1280,height=960,framerate=30/1", "!",
                         "pipewiresink", "mode=provide",
                         "stream-properties=p,media.class=Video/Source,node.name=pelk-test-screen"},
                        false, dir_ / "services.log");
        std::optional<std::uint32_t> node;
        eventually([&] { return (node = find_node("pelk-test-screen")).has_value(); }, 500);
        return node;
    }

    // The fake portal in `mode`, answering `node` and, once the screen source runs, a
    // connection to our PipeWire as the remote.
    bool start_portal(const std::string& mode, std::uint32_t node = 42) {
        std::vector<std::string> argv = {"/usr/bin/python3", FAKE_PORTAL, mode,
                                         (dir_ / "portal.log").string(), std::to_string(node)};
        if (pipewire_.running()) argv.push_back(pipewire_socket().string());
        portal_ = Child(argv, true, dir_ / "services.log");
        return portal_.first_line == "ready";
    }
    std::string portal_log() const { return read_text(dir_ / "portal.log"); }
    bool portal_log_has(const std::string& text) const {
        return eventually([&] { return portal_log().find(text) != std::string::npos; });
    }
    std::string services_log() const { return read_text(dir_ / "services.log"); }

  private:
    std::optional<std::uint32_t> find_node(const std::string& name) {
        fs::path listing = dir_ / "nodes.txt";
        std::string command = "pw-cli ls Node > '" + listing.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return std::nullopt;
        std::istringstream lines(read_text(listing));
        std::optional<std::uint32_t> id;
        for (std::string line; std::getline(lines, line);) {
            // An object's first line: "\tid 36, type PipeWire:Interface:Node/3".
            if (auto at = line.find_first_not_of(" \t");
                at != std::string::npos && line.compare(at, 3, "id ") == 0)
                id = static_cast<std::uint32_t>(std::strtoul(line.c_str() + at + 3, nullptr, 10));
            if (line.find("node.name = \"" + name + "\"") != std::string::npos) return id;
        }
        return std::nullopt;
    }

    fs::path dir_;
    std::map<std::string, std::optional<std::string>> saved_;
    std::optional<test_support::SessionBus> bus_;
    Child pipewire_;
    Child wireplumber_;
    Child source_;
    Child portal_;
};

}  // namespace screen_share_test
