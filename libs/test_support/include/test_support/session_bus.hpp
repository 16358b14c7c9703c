#pragma once
// A D-Bus session bus of the test's own: a dbus-daemon started for the test and stopped when it
// goes, so nothing of the machine's own session is used or disturbed.

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace test_support {

class SessionBus {
  public:
    // Waits until the bus answers (the daemon prints its address once it listens). `log`, when
    // given, takes the daemon's error output; `listen`, when given, is where it listens instead
    // of the session default ("unix:path=/some/socket"). address() is empty when the daemon did
    // not start.
    explicit SessionBus(const std::filesystem::path& log = {}, const std::string& listen = {}) {
        std::string listen_option = "--address=" + listen;
        int out[2] = {-1, -1};
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (!log.empty()) {
                int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (log_fd >= 0) ::dup2(log_fd, 2);
            }
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::setpgid(0, 0);  // whatever the bus starts ends with it
            char* argv[] = {const_cast<char*>("dbus-daemon"),
                            const_cast<char*>("--session"),
                            const_cast<char*>("--nofork"),
                            const_cast<char*>("--print-address=1"),
                            listen.empty() ? nullptr : listen_option.data(),
                            nullptr};
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return;
        }
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
    }
    ~SessionBus() { stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace test_support
