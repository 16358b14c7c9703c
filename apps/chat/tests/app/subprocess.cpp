/*
 * Starts programs for tests and collects how they ended, with helpers for temporary directories,
 * PATH lookup and network isolation. A Child builds its argument and environment arrays before
 * forking, sends the program's output to two files, and reads them back once wait() has reaped the
 * process. The field pid_ carries the state: it is positive only while there is a process to
 * signal or reap, and wait() resets it to -1. The destructor kills whatever is still running and
 * removes the output files, so results must be taken through wait() first.
 */
#include "subprocess.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace app_test {
namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Tells apart the output files of several children of one test process; the process id in the name
// tells apart the processes.
int counter = 0;

}  // namespace

std::filesystem::path make_temp_dir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable, terminated buffer. A failure
    // gives an empty path.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) return {};
    return std::filesystem::path(buffer.data());
}

Child::Child(const Launch& launch) {
    auto base = std::filesystem::temp_directory_path() /
                ("app_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    out_path_ = base;
    out_path_ += ".out";
    err_path_ = base;
    err_path_ += ".err";
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Inherited entries are dropped by name before the overrides are added, so no variable
        // appears twice: with DISPLAY=:7 in launch.env, an inherited DISPLAY=:0 is left out. A
        // name in both env and unset_env ends up set.
        std::string name = entry.substr(0, entry.find('='));
        bool dropped = launch.env.count(name) != 0;
        for (const auto& unset : launch.unset_env) dropped = dropped || unset == name;
        if (!dropped) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : launch.env) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers refer into env_strings, which must not grow or change from here until execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = launch.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // If fork fails, pid_ is -1: started() is false and wait() answers nothing.
    pid_ = fork();
    if (pid_ == 0) {
        int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The directory changes after the output files are open, and before execve, so a relative
        // program path is resolved from cwd.
        if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
        // The test runner may have set SIGINT to be ignored; the child starts with defaults.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        // execve does not search PATH, so argv[0] must be a path. It returns only on failure, and
        // _exit then ends the child without running the test's exit handlers or flushing its
        // copied buffers.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(out_path_, ignored);
    std::filesystem::remove(err_path_, ignored);
}

void Child::signal(int sig) {
    // The guard matters after wait(): kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<Finished> Child::wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        // The child is polled before the deadline is checked, so even a zero limit notices one
        // that has already ended.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    Finished finished;
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    finished.out = read_file(out_path_);
    finished.err = read_file(err_path_);
    return finished;
}

Finished run(const Launch& launch, std::chrono::milliseconds limit) {
    Child child(launch);
    auto finished = child.wait(limit);
    if (!finished) return Finished{-1, "", "timed out"};
    return *finished;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes the end so that a trailing empty entry is tried: "/bin:" yields
    // "/bin" and then "", which means the current directory.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

std::string enter_loopback_only_namespace() {
    auto write = [](const char* path, const std::string& text) {
        std::ofstream out(path);
        out << text;
        return static_cast<bool>(out.flush());
    };
    if (::unshare(CLONE_NEWNET) != 0) {
        // The ids are read before entering the user namespace, because until the maps are written
        // getuid() and getgid() there return the overflow id.
        std::string uid = std::to_string(::getuid());
        std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return std::strerror(errno);
        // The kernel refuses an unprivileged gid_map until setgroups is denied, so this write
        // comes first. Each map covers one id, such as "1000 1000 1".
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !write("/proc/self/gid_map", gid + " " + gid + " 1"))
            return "cannot map the user namespace";
    }
    // The socket carries no traffic; it is only a handle for the interface ioctls. A new network
    // namespace starts with loopback down.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting IFF_UP keeps the others.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up ? std::string() : "cannot bring loopback up";
}

}  // namespace app_test
