// Two real chats on one machine, each with its own data, XDG data and runtime directories,
// paired through --invite and --join, then carrying messages both ways. They run in a network
// namespace of their own whose only interface is loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "pelk_ui/xvfb.hpp"
#include "subprocess.hpp"
#include "test_support/skip.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::Launch;

// Holds how to start one chat and where its sockets appear. The long-running chat and the short
// commands sent to it use the same launch settings, so they share data and runtime directories.
struct Device {
    Launch launch;
    fs::path runtime;

    Device(const fs::path& root, const std::string& name, const std::string& display) {
        fs::path dir = root / name;
        runtime = dir / "run";
        fs::create_directories(runtime);
        fs::create_directories(dir / "xdg");
        // The XDG base directory specification asks for a runtime directory that only its owner
        // can access, whatever the umask gave it.
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        launch.argv = {PELK_CHAT_BIN};
        launch.env = {{"DISPLAY", display},
                      {"PELK_CHAT_DATA", (dir / "data").string()},
                      {"XDG_DATA_HOME", (dir / "xdg").string()},
                      {"XDG_RUNTIME_DIR", runtime.string()}};
        // Without these the chat cannot pick up the session bus or Wayland display of the desktop
        // running the test, and is left with the X display given above.
        launch.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    }
    app_test::Finished command(std::vector<std::string> args) const {
        // Arguments go on a copy, so one command's arguments do not carry over to the next.
        Launch l = launch;
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        return app_test::run(l, std::chrono::seconds(60));
    }
    bool socket_up() const {
        std::error_code ec;
        // With the error code, a directory that does not exist yet gives an empty loop and the
        // answer false instead of an exception, which lets the test poll while the chat starts.
        for (const auto& entry : fs::directory_iterator(runtime / "pelk-chat", ec)) {
            if (entry.is_socket()) return true;
        }
        return false;
    }
};

// Asks again a bounded number of times; how long each answer takes is not the question.
bool eventually(const std::function<bool()>& cond, int tries = 300) {
    for (int i = 0; i < tries; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look after the final sleep. The default of 300 tries means at least 30 seconds of
    // waiting before giving up.
    return cond();
}

std::string send_message(const std::string& id, const std::string& text) {
    // Both values go into the JSON as they are, so they must hold no quotes, backslashes or
    // control characters.
    return R"({"SendMessage":{"channel":"c_general","id":")" + id +
           R"(","author":"u_agent","ts":1782477600,"text":")" + text +
           R"(","parent":null,"attachment":null,"mentions":[],"reference":null}})";
}

}  // namespace

TEST(app_Pairing, TwoChatsPairedByInviteAndJoinSeeEachOthersMessages) {
    // Comes before any chat is started, because child processes inherit the network namespace.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    pelk_ui::testing::Xvfb xvfb("1280x800x24");
    if (xvfb.display().empty()) PELK_SKIP() << "Xvfb is not available";
    fs::path root = app_test::make_temp_dir("app_pairing");
    Device inviter(root, "inviter", xvfb.display());
    Device joiner(root, "joiner", xvfb.display());

    app_test::Child inviter_chat(inviter.launch);
    app_test::Child joiner_chat(joiner.launch);
    ASSERT_TRUE(inviter_chat.started() && joiner_chat.started());
    ASSERT_TRUE(eventually([&] { return inviter.socket_up() && joiner.socket_up(); }));

    auto invited = inviter.command({"--invite"});
    ASSERT_EQ(invited.status, 0) << invited.out << invited.err;
    // The ticket is the first line of the output; with no line break, the whole output is taken.
    std::string ticket = invited.out.substr(0, invited.out.find('\n'));
    ASSERT_EQ(ticket.rfind("pelk-invite:", 0), 0u) << invited.out;
    auto joined = joiner.command({"--join", ticket});
    EXPECT_EQ(joined.out, "ok\n") << joined.err;
    EXPECT_NE(joiner.command({"--peers"}).out.find("connected"), std::string::npos);

    struct Row {
        const char* name;
        const Device& from;
        const Device& to;
        const char* id;
        const char* text;
    };
    const Row rows[] = {
        {"from the joiner to the inviter", joiner, inviter, "m_from_joiner",
         "hello from the joiner"},
        {"from the inviter to the joiner", inviter, joiner, "m_from_inviter",
         "hello from the inviter"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto sent = row.from.command({"--send-action", send_message(row.id, row.text)});
        ASSERT_EQ(sent.out, "ok\n") << sent.err;
        // Each try runs a new --dump-doc command. The two rows have different texts, so the first
        // message cannot satisfy the second check.
        EXPECT_TRUE(eventually(
            [&] { return row.to.command({"--dump-doc"}).out.find(row.text) != std::string::npos; },
            100));
    }

    for (auto* chat : {&inviter_chat, &joiner_chat}) {
        // Both chats must answer SIGTERM by exiting with status 0 within 30 seconds.
        chat->signal(SIGTERM);
        auto ended = chat->wait(std::chrono::seconds(30));
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->status, 0) << ended->err;
    }
    // Done once both chats have ended, so neither still uses its directories.
    fs::remove_all(root);
}
