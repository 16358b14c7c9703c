#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/runtime/agent_socket.hpp"
#include "pelk_ui/xvfb.hpp"
#include "subprocess.hpp"
#include "test_support/skip.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::Launch;

// A private X server on a display it picks itself, large enough for every window here.
struct Xvfb : pelk_ui::testing::Xvfb {
    Xvfb() : pelk_ui::testing::Xvfb("1600x1000x24") {}
};

// A runtime folder of the test's own (mode 0700), so no chat of the user's is ever reached.
fs::path private_runtime(const fs::path& dir) {
    fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    return runtime;
}

// The chat in the test's own X server, data folder and runtime folder, away from any session
// bus or Wayland display of the machine.
Launch chat_launch(const Xvfb& xvfb, const fs::path& data, const fs::path& runtime) {
    Launch launch;
    launch.argv = {PELK_CHAT_BIN};
    launch.env = {{"DISPLAY", xvfb.display()},
                  {"PELK_CHAT_DATA", data.string()},
                  {"XDG_RUNTIME_DIR", runtime.string()}};
    launch.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    return launch;
}

bool agent_socket_up(const fs::path& runtime) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime / "pelk-chat", ec)) {
        if (entry.is_socket()) return true;
    }
    return false;
}

// The chat opens its socket after it has taken the document's lock and set up its signal
// handling: until then a second instance may still win the lock and a signal kills it.
bool wait_until_ready(const fs::path& runtime) {
    for (int i = 0; i < 1000 && !agent_socket_up(runtime); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return agent_socket_up(runtime);
}

TEST(app_Window, OpensUnderXvfbAndEndsCleanlyOnSigterm) {
    // The chat binds its document sync endpoint: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    fs::path dir = app_test::make_temp_dir("app_window");
    fs::path runtime = private_runtime(dir);

    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        Launch launch = chat_launch(xvfb, dir / "data", runtime);
        app_test::Child chat(launch);
        ASSERT_TRUE(chat.started());
        ASSERT_TRUE(wait_until_ready(runtime));
        chat.signal(sig);
        auto finished = chat.wait(std::chrono::seconds(20));
        ASSERT_TRUE(finished.has_value()) << "the window did not end";
        EXPECT_EQ(finished->status, 0) << finished->err;
        EXPECT_FALSE(agent_socket_up(runtime));
    }

    // A second instance on the same data directory is refused while one runs.
    Launch first = chat_launch(xvfb, dir / "data", runtime);
    app_test::Child running(first);
    ASSERT_TRUE(wait_until_ready(runtime));
    auto second = app_test::run(first, std::chrono::seconds(20));
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("cannot open the document"), std::string::npos) << second.err;
    // --dump-doc still reads the document while the window runs.
    Launch dump = first;
    dump.argv.push_back("--dump-doc");
    auto dumped = app_test::run(dump, std::chrono::seconds(20));
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_EQ(dumped.out.substr(0, 1), "{");
    running.signal(SIGTERM);
    auto ended = running.wait(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->status, 0) << ended->err;
    fs::remove_all(dir);
}

TEST(app_Window, SendActionReachesTheRunningChatThroughItsSocket) {
    // The chat binds its document sync endpoint: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    fs::path dir = app_test::make_temp_dir("app_window_agents");
    fs::path runtime = private_runtime(dir);
    Launch launch = chat_launch(xvfb, dir / "data", runtime);
    app_test::Child chat(launch);
    ASSERT_TRUE(chat.started());
    ASSERT_TRUE(wait_until_ready(runtime));

    Launch send = launch;
    send.argv.push_back("--send-action");
    send.argv.push_back(
        R"({"CreateCategory":{"workspace":"ws_home","id":"cat_agent","name":"Made by an agent"}})");
    auto sent = app_test::run(send, std::chrono::seconds(20));
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, "ok\n");

    Launch bad = launch;
    bad.argv.push_back("--send-action");
    bad.argv.push_back(R"({"CreateCategory":{"workspace":"ws_home"}})");
    auto refused = app_test::run(bad, std::chrono::seconds(20));
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(refused.out.rfind("cannot decode chat.action", 0), 0u) << refused.out;

    chat.signal(SIGTERM);
    auto ended = chat.wait(std::chrono::seconds(20));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->status, 0) << ended->err;
    EXPECT_FALSE(agent_socket_up(runtime)) << "the socket goes with the chat";
    Launch dump = launch;
    dump.argv.push_back("--dump-doc");
    auto dumped = app_test::run(dump, std::chrono::seconds(20));
    EXPECT_NE(dumped.out.find("Made by an agent"), std::string::npos) << dumped.out;
    fs::remove_all(dir);
}

// Every message an agent was told "ok" about is in the document after a SIGKILL sent the
// moment the reply arrived, whether it came alone or in a burst from several agents at once.
TEST(app_Window, EveryAcknowledgedMessageSurvivesASigkillRightAfterItsReply) {
    // The chat binds its document sync endpoint: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    fs::path dir = app_test::make_temp_dir("app_window_kill");
    fs::path runtime = private_runtime(dir);
    Launch launch = chat_launch(xvfb, dir / "data", runtime);
    // The socket's place follows the runtime directory the chat sees.
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    auto socket = app::agent_socket_path(dir / "data");
    ASSERT_TRUE(socket.has_value());
    std::vector<std::string> acknowledged;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(*socket);  // the killed chat's socket stays behind
        app_test::Child chat(launch);
        ASSERT_TRUE(chat.started());
        for (int i = 0; i < 500 && !fs::exists(*socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(*socket));
        int burst = round % 2 == 0 ? 1 : 4;
        std::mutex mutex;
        std::condition_variable first_ok;
        bool killed = false;
        std::vector<std::thread> agents;
        for (int a = 0; a < burst; ++a) {
            agents.emplace_back([&, a] {
                std::string id = "m_r" + std::to_string(round) + "a" + std::to_string(a);
                std::string line =
                    R"({"kind":"chat.action","payload":{"SendMessage":{"channel":"c_general","id":")" +
                    id + R"(","author":"u_agent","ts":1782477000,"text":"acknowledged )" + id +
                    R"(","parent":null,"attachment":null,"mentions":[],"reference":null}}})";
                bool not_running = false;
                auto reply = app::send_agent_line(*socket, line, not_running);
                std::lock_guard lock(mutex);
                if (reply.ok() && *reply == "ok") {
                    acknowledged.push_back(id);
                    if (!killed) {
                        killed = true;
                        chat.signal(SIGKILL);
                    }
                }
                first_ok.notify_all();
            });
        }
        for (auto& agent : agents) agent.join();
        {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(killed) << "no request was acknowledged";
            if (!killed) chat.signal(SIGKILL);
        }
        auto ended = chat.wait(std::chrono::seconds(20));
        ASSERT_TRUE(ended.has_value());
        Launch dump = launch;
        dump.argv.push_back("--dump-doc");
        auto dumped = app_test::run(dump, std::chrono::seconds(20));
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        for (const auto& id : acknowledged)
            EXPECT_NE(dumped.out.find("acknowledged " + id), std::string::npos) << id;
    }
    EXPECT_GE(acknowledged.size(), 6u);
    fs::remove_all(dir);
}

// On a full disk no change is answered "ok" before it is saved, changes after a failed save are
// refused unapplied, and once there is room again saving resumes: after a SIGKILL every "ok" is
// in the document. The disk is a 1 MiB tmpfs in a mount namespace of the test's own.
TEST(app_Window, OnAFullDiskNothingAcknowledgedIsLostAndSavingResumes) {
    // The chat binds its document sync endpoint: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    Xvfb xvfb;
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here for a small disk";
    fs::path dir = app_test::make_temp_dir("app_window_full");
    fs::path data = dir / "data";
    fs::create_directories(data);
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);
    fs::path runtime = private_runtime(dir);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    Launch launch = chat_launch(xvfb, data, runtime);
    auto socket = app::agent_socket_path(data);
    ASSERT_TRUE(socket.has_value());
    app_test::Child chat(launch);
    ASSERT_TRUE(chat.started());
    for (int i = 0; i < 500 && !fs::exists(*socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(*socket));
    auto send = [&](const std::string& id) {
        std::string line =
            R"({"kind":"chat.action","payload":{"SendMessage":{"channel":"c_general","id":")" + id +
            R"(","author":"u_agent","ts":1782477000,"text":"full )" + id + " " +
            std::string(3000, 'x') +
            R"(","parent":null,"attachment":null,"mentions":[],"reference":null}}})";
        bool not_running = false;
        auto reply = app::send_agent_line(*socket, line, not_running);
        return reply.ok() ? *reply : "client: " + reply.message();
    };
    std::vector<std::string> acknowledged, kept;
    ASSERT_EQ(send("m_before"), "ok");
    acknowledged.push_back("m_before");
    {
        // Fill what is left of the disk.
        std::ofstream filler(data / "filler", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    std::string refusal, refused_id;
    for (int i = 0; i < 40 && refusal.empty(); ++i) {
        std::string id = "m_full" + std::to_string(i);
        std::string reply = send(id);
        if (reply == "ok") {
            acknowledged.push_back(id);  // it fitted in what the file's last page had left
        } else if (reply.rfind("not saved: ", 0) == 0) {
            kept.push_back(id);  // in the running chat, saved once there is room
        } else {
            refusal = reply;
            refused_id = id;
        }
    }
    EXPECT_EQ(refusal.rfind("refused: the document cannot be saved", 0), 0u) << refusal;
    EXPECT_FALSE(kept.empty()) << "the disk never filled";
    fs::remove(data / "filler");
    // Saving is tried again within a second; until then the chat refuses.
    std::string after;
    for (int i = 0; i < 100 && after != "ok"; ++i) {
        after = send("m_after" + std::to_string(i));
        if (after == "ok") acknowledged.push_back("m_after" + std::to_string(i));
        if (after != "ok") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(after, "ok");
    chat.signal(SIGKILL);
    ASSERT_TRUE(chat.wait(std::chrono::seconds(20)).has_value());
    Launch dump = launch;
    dump.argv.push_back("--dump-doc");
    auto dumped = app_test::run(dump, std::chrono::seconds(20));
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    for (const auto& id : acknowledged)
        EXPECT_NE(dumped.out.find("full " + id + " "), std::string::npos) << id;
    for (const auto& id : kept)
        EXPECT_NE(dumped.out.find("full " + id + " "), std::string::npos) << id;
    if (!refused_id.empty()) {
        EXPECT_EQ(dumped.out.find("full " + refused_id + " "), std::string::npos);
    }
    ::umount2(data.c_str(), MNT_DETACH);
    fs::remove_all(dir);
}

// Every file under `dir` with its bytes.
std::map<std::string, std::string> files_of(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), dir).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

std::string first_output_line(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out.substr(0, out.find('\n'));
}

TEST(app_Window, AReadOnlyWindowThatSearchesCreatesAndChangesNoFile) {
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    Xvfb xvfb;
    std::string xdotool = pelk_ui::testing::find_program("xdotool");
    if (xvfb.display().empty() || xdotool.empty())
        PELK_SKIP() << "Xvfb or xdotool is not available";
    xdotool = "DISPLAY=" + xvfb.display() + " " + xdotool;
    fs::path dir = app_test::make_temp_dir("app_read_only");
    fs::path runtime = private_runtime(dir);
    Launch launch;
    launch.argv = {PELK_CHAT_BIN};
    launch.env = {{"DISPLAY", xvfb.display()},
                  {"PELK_CHAT_DATA", (dir / "data").string()},
                  {"XDG_RUNTIME_DIR", runtime.string()}};
    launch.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    // A writable run leaves the document, the drafts and the search catalogue behind.
    {
        app_test::Child chat(launch);
        ASSERT_TRUE(wait_until_ready(runtime));
        chat.signal(SIGTERM);
        auto ended = chat.wait(std::chrono::seconds(20));
        ASSERT_TRUE(ended.has_value());
        ASSERT_EQ(ended->status, 0) << ended->err;
    }
    ASSERT_TRUE(fs::exists(dir / "data" / "search.sqlite"));

    struct Row {
        const char* name;
        bool remove_catalogue;
    };
    for (const Row& row :
         {Row{"beside a stored catalogue", false}, Row{"without a catalogue", true}}) {
        SCOPED_TRACE(row.name);
        if (row.remove_catalogue) {
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(dir / "data" / (std::string("search.sqlite") + suffix));
        }
        auto before = files_of(dir / "data");
        Launch read_only = launch;
        read_only.argv.push_back("--read-only");
        app_test::Child chat(read_only);
        ASSERT_TRUE(wait_until_ready(runtime));
        std::string window;
        for (int i = 0; i < 100 && window.empty(); ++i) {
            window = first_output_line(xdotool +
                                       " search --onlyvisible --name so.pelk.chat 2>/dev/null");
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(window.empty()) << "the chat's window did not appear";
        // The pointer over the window gives it the keys; a search typed, then closed.
        (void)std::system((xdotool + " mousemove --window " + window +
                           " 640 400 key ctrl+k type --delay 20 wel >/dev/null 2>&1")
                              .c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)std::system((xdotool + " key Escape >/dev/null 2>&1").c_str());
        chat.signal(SIGTERM);
        auto ended = chat.wait(std::chrono::seconds(20));
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->status, 0) << ended->err;
        auto after = files_of(dir / "data");
        for (const auto& [name, bytes] : after) {
            auto found = before.find(name);
            if (found == before.end()) {
                ADD_FAILURE() << name << " appeared";
            } else if (found->second != bytes) {
                ADD_FAILURE() << name << " changed";
            }
        }
        for (const auto& [name, bytes] : before) {
            if (!after.count(name)) ADD_FAILURE() << name << " went";
        }
    }
    fs::remove_all(dir);
}

TEST(app_Window, WithoutADisplayTheWindowFailsWithAMessage) {
    Launch launch;
    launch.argv = {PELK_CHAT_BIN};
    fs::path dir = app_test::make_temp_dir("app_nodisplay");
    launch.env = {{"PELK_CHAT_DATA", (dir / "data").string()},
                  {"XDG_RUNTIME_DIR", private_runtime(dir).string()}};
    launch.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    // SDL would fall back to a driver that draws nowhere; the window refuses to run unseen.
    auto result = app_test::run(launch, std::chrono::seconds(20));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot open a window: no display"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir / "data" / "workspace.pelkdoc"));
    fs::remove_all(dir);
}

}  // namespace
