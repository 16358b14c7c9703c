/*
 * Runs screen-capture requests against a scripted portal process on a session bus started for the
 * test, so no real desktop takes part. The fixture points DBUS_SESSION_BUS_ADDRESS at that bus
 * before a test body runs, and a test then starts the portal in the mode it needs before making
 * its request. Results are checked from two sides: the answer polled out of the request, and the
 * log file the portal process writes into the test's own directory. Teardown stops the portal,
 * then the bus, and puts the environment back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pelk_ui/capture.hpp"
#include "test_support/session_bus.hpp"

namespace {

namespace fs = std::filesystem;
using pelk_ui::capture::CaptureGrant;
using pelk_ui::capture::CaptureRequest;

// A child process whose first output line is read (its readiness); killed when dropped.
struct Child {
    pid_t pid = -1;
    std::string first_line;

    // Blocks until the child has written a full line or closed its output. A child that dies
    // early, or whose exec fails, leaves first_line short or empty, which start_portal reports as
    // a mismatch with "ready".
    static Child start(std::vector<std::string> argv) {
        int out[2];
        if (pipe(out) != 0) return {};
        Child child;
        child.pid = fork();
        if (child.pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            // The pointers in args refer to the strings of argv, taken by value, so they stay
            // valid and writable up to this call; execv needs the closing null pointer.
            execv(args[0], args.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream flushing
            // that the forked copy inherited from the test process.
            _exit(127);
        }
        // The parent must give up its copy of the write end, or the read below would never see end
        // of file when the child exits without a newline.
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') child.first_line += c;
        close(out[0]);
        return child;
    }
    ~Child() { stop(); }
    Child() = default;
    // The source is left with pid -1, so its destructor does not kill the process that has just
    // changed hands.
    Child(Child&& o) noexcept
        : pid(std::exchange(o.pid, -1)), first_line(std::move(o.first_line)) {}
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            stop();
            pid = std::exchange(o.pid, -1);
            first_line = std::move(o.first_line);
        }
        return *this;
    }
    void stop() {
        // The guard matters beyond a repeated stop: kill with pid -1 would signal every process
        // the user may signal. waitpid then reaps the child, so none is left as a zombie.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

class capture_Portal : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep the directories of parallel test runs apart.
        dir_ = fs::temp_directory_path() /
               ("portal-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus_ = old;
        bus_.emplace();
        ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    }
    void TearDown() override {
        // The portal goes first, while the bus it is connected to still exists.
        portal_.stop();
        bus_.reset();
        if (saved_bus_)
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        fs::remove_all(dir_);
    }

    void start_portal(const std::string& mode) {
        // The last argument, 42, is the node id the grant test expects back. The new process is
        // started before the assignment stops the one held so far.
        portal_ =
            Child::start({"/usr/bin/python3", FAKE_PORTAL, mode, (dir_ / "log").string(), "42"});
        ASSERT_EQ(portal_.first_line, "ready");
    }

    std::string log() const {
        std::ifstream in(dir_ / "log");
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Waits for the answer, or for the fake portal's log to hold a line (a bounded number of
    // short polls, not a measure of speed).
    static std::optional<base::Result<CaptureGrant>> answer_of(CaptureRequest& request) {
        // 1000 polls with 10 ms pauses give up after roughly ten seconds, and nullopt then means
        // that no answer came.
        for (int i = 0; i < 1000; ++i) {
            if (auto answer = request.try_take()) return answer;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    bool log_has(const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path dir_;
    // Empty when the variable was not set at all, in which case TearDown unsets it again.
    std::optional<std::string> saved_bus_;
    std::optional<test_support::SessionBus> bus_;
    Child portal_;
};

TEST_F(capture_Portal, AGrantedCaptureAnswersTheNodeAndAnOpenPipewireRemoteOnce) {
    start_portal("grant");
    auto request = pelk_ui::capture::request_screen_capture({});
    auto answer = answer_of(*request);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok()) << answer->message();
    EXPECT_EQ(answer->value().node(), 42u);
    // F_GETFD returns -1 for a closed descriptor, so this shows the remote is still open while the
    // answer holds the grant.
    EXPECT_NE(fcntl(answer->value().pipewire_fd(), F_GETFD), -1);
    EXPECT_FALSE(request->try_take().has_value()) << "the answer is taken once";
    // Screens and windows, one of them, the pointer embedded (the portal offers it).
    EXPECT_NE(log().find("SelectSources types=3 multiple=False cursor_mode=2"), std::string::npos)
        << log();
    EXPECT_NE(log().find("OpenPipeWireRemote"), std::string::npos);
}

TEST_F(capture_Portal, DroppingTheGrantClosesThePortalSession) {
    start_portal("grant");
    auto request = pelk_ui::capture::request_screen_capture({});
    auto answer = answer_of(*request);
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(log().find("Session.Close"), std::string::npos);
    // Destroys the grant held inside the answer. The log is polled afterwards because the portal
    // records the close in another process.
    answer.reset();
    EXPECT_TRUE(log_has("Session.Close"));
}

TEST_F(capture_Portal, FailuresAnswerTheirReason) {
    struct Row {
        const char* mode;
        std::string expected;
    };
    const Row rows[] = {
        {"cancel", pelk_ui::capture::kCancelledText},
        {"vanish", pelk_ui::capture::kAbandonedText},
        {"refuse", "the desktop portal refused CreateSession"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        start_portal(row.mode);
        auto request = pelk_ui::capture::request_screen_capture({});
        auto answer = answer_of(*request);
        ASSERT_TRUE(answer.has_value());
        ASSERT_FALSE(answer->ok());
        // rfind from position 0 is a prefix test, so a message may carry further detail after the
        // expected reason.
        EXPECT_EQ(answer->message().rfind(row.expected, 0), 0u) << answer->message();
        // Stopped here so that the next row's portal does not start while this one still runs.
        portal_.stop();
    }
}

TEST_F(capture_Portal, WithoutAPortalOrABusTheRequestFailsAtOnce) {
    {
        auto request = pelk_ui::capture::request_screen_capture({});
        auto answer = answer_of(*request);
        ASSERT_TRUE(answer && !answer->ok());
        EXPECT_EQ(answer->message(), "no desktop portal on the session bus");
    }
    // Names a socket that does not exist in the test directory, so connecting itself fails; the
    // block above had a working bus with no portal on it.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "no-bus").string()).c_str(), 1);
    auto request = pelk_ui::capture::request_screen_capture({});
    auto answer = answer_of(*request);
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_EQ(answer->message().rfind("cannot connect to the session bus", 0), 0u)
        << answer->message();
}

TEST_F(capture_Portal, ARequestDroppedWhileThePickerIsOpenEndsCleanly) {
    start_portal("silent");
    auto request = pelk_ui::capture::request_screen_capture({});
    // Waiting for this log entry makes sure the request has got as far as the portal before it is
    // dropped.
    ASSERT_TRUE(log_has("Start"));
    EXPECT_FALSE(request->try_take().has_value());
    request.reset();  // must not hang or leak the worker
}

}  // namespace
