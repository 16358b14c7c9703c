#pragma once
// What the whole-program benches share: a chat process of its own under a display, with its data
// (and everything XDG) in a directory of its own, and what they read of it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline fs::path make_temp_dir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// pelk-chat on `display` with its data (and everything XDG) in `dir`; stopped and reaped on
// destruction.
class Chat {
  public:
    Chat(const std::string& display, const fs::path& dir) {
        std::fflush(nullptr);  // or the child would write our buffered lines again
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("PELK_CHAT_DATA", (dir / "data").c_str(), 1);
            setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (dir / "xdg-config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (dir / "xdg-cache").c_str(), 1);
            // Its agents' socket goes here, for a bench to find.
            fs::create_directories(dir / "run");
            fs::permissions(dir / "run", fs::perms::owner_all);
            setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
            int null = open("/dev/null", O_WRONLY);
            int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null >= 0) dup2(null, 1);
            if (err >= 0) dup2(err, 2);
            // APP_BENCH_CHAT_BIN measures another build of the program with the same steps.
            const char* program = std::getenv("APP_BENCH_CHAT_BIN");
            if (!program || !*program) program = PELK_CHAT_BIN;
            execl(program, "pelk-chat", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Chat() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    Chat(const Chat&) = delete;
    Chat& operator=(const Chat&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const {
        return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
};

inline std::optional<double> pss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024.0;
    }
    return std::nullopt;
}

// A data directory holding the demo workspace (or, with "bombs", four picture bombs; with
// "history" and a count, that many messages in the starter channel), written by the seed program.
inline bool seed_demo_workspace(const fs::path& dir, const char* what = nullptr,
                                const char* count = nullptr) {
    fs::create_directories(dir / "data");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("PELK_CHAT_DATA", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "xdg-data").c_str(), 1);  // where the chat's blob store is
        execl(PELK_DEMO_SEED_BIN, "app_demo_seed", what, count, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace app_bench
