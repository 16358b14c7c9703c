// The chat as a screen reader sees it: a real window under Xvfb, a private session bus with the
// AT-SPI bus beside it, and pyatspi (the screen readers' own library) in a probe script.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "../app/subprocess.hpp"
#include "doc/access.hpp"
#include "doc/local_drafts.hpp"
#include "pelk_ui/xvfb.hpp"
#include "test_support/session_bus.hpp"
#include "test_support/skip.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::Launch;
using nlohmann::json;

// Fixed paths, not searched for in PATH. SetUp skips the test when one of them cannot be executed.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

// Builds a small desktop for each test: an X server, a session bus, the accessibility bus launcher
// and a data directory. The processes started here get their surroundings from env_, so the chat,
// the probe and the command-line calls meet on the same bus and the same document. SetUp leaves
// the chat itself to the test, which calls start_chat when it is ready.
class atspi_Chat : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {kPython, kLauncher, kDbusDaemon}) {
            if (access(program, X_OK) != 0) PELK_SKIP() << program << " is not installed";
        }
        // The chat binds a peer-to-peer endpoint when it sees a session bus: the test keeps it, and
        // everything else it starts, on a loopback of its own.
        if (!app_test::enter_loopback_only_namespace().empty())
            PELK_SKIP() << "no network namespace for the chat";
        // Started after the move to the loopback namespace, which child processes inherit.
        // Anything launched before that step would stay on the machine's own network.
        xvfb_ = std::make_unique<pelk_ui::testing::Xvfb>("1280x800x24");
        if (xvfb_->display().empty()) PELK_SKIP() << "Xvfb is not available";
        dir_ = app_test::make_temp_dir("atspi_chat");
        fs::create_directories(dir_ / "run");
        // The runtime directory must belong to its owner alone, as the XDG rules ask. Replacing
        // the permissions gives 0700 whatever the umask is.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        // Sockets, data and settings all lie under dir_, so two tests share nothing and removing
        // one directory clears up. The bus address is fixed here, before the bus that will listen
        // on it exists.
        env_ = {{"DISPLAY", xvfb_->display()},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "bus").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                {"PELK_CHAT_DATA", (dir_ / "data").string()},
                // The bus launcher keeps the status in the user's settings, which every
                // session on the machine shares: each test starts from the defaults.
                {"GSETTINGS_BACKEND", "memory"},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()}};

        bus_ = std::make_unique<test_support::SessionBus>(fs::path(),
                                                          "unix:path=" + (dir_ / "bus").string());
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs and
        // so has to cope with members that were not set.
        ASSERT_FALSE(bus_->address().empty());

        Launch launcher;
        launcher.argv = {kLauncher, "--launch-immediately"};
        launcher.env = env_;
        // An address inherited from the user's desktop would lead to that desktop's accessibility
        // bus and past the private one.
        launcher.unset_env = {"AT_SPI_BUS_ADDRESS"};
        launcher_ = std::make_unique<app_test::Child>(launcher);
        // Every test but one turns the status on before the chat starts.
        bool later =
            std::string_view(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .find("TurnsOnLater") != std::string_view::npos;
        // The choice hangs on the test's name, so renaming the test that contains "TurnsOnLater"
        // would start it with the status on. The test ending in "ComesBackWhenItTurnsOn" does not
        // match and starts enabled.
        auto status = probe({later ? "disable" : "enable"});
        // Looked for before the status is checked, so a machine without pyatspi skips the test and
        // does not fail it. The message may arrive on either stream.
        if (status.out.find("No module named") != std::string::npos ||
            status.err.find("No module named") != std::string::npos)
            PELK_SKIP() << "pyatspi is not installed for " << kPython;
        // The probe answers in JSON and prints true for both commands once the change is made.
        ASSERT_EQ(status.out, "true\n") << status.err;
    }

    void TearDown() override {
        // The chat goes first, while the buses it is connected to are still up. A test that leaves
        // it running thereby also checks that it ends with status 0.
        if (chat_) stop_chat();
        // The launcher takes the accessibility bus and its registry down with it.
        if (launcher_) {
            launcher_->signal(SIGTERM);
            (void)launcher_->wait(std::chrono::seconds(10));
        }
        // The launcher is a client of the session bus, so it is dropped before the bus.
        launcher_.reset();
        bus_.reset();
        // dir_ is still empty when SetUp stopped before making the directory.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void start_chat(bool read_only = false) {
        Launch chat;
        chat.argv = {PELK_CHAT_BIN};
        if (read_only) chat.argv.push_back("--read-only");
        chat.env = env_;
        // Without WAYLAND_DISPLAY the chat cannot open its window in the developer's own Wayland
        // session and has to use the Xvfb display.
        chat.unset_env = {"WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"};
        chat_ = std::make_unique<app_test::Child>(chat);
        ASSERT_TRUE(chat_->started());
    }

    // Ends the chat as a session would and expects a normal exit with status 0 within 20 seconds.
    // The handle is dropped afterwards, so TearDown does not stop it a second time. A test that
    // wants a crash sends SIGKILL itself.
    void stop_chat() {
        chat_->signal(SIGTERM);
        auto ended = chat_->wait(std::chrono::seconds(20));
        ASSERT_TRUE(ended.has_value()) << "the chat did not end";
        EXPECT_EQ(ended->status, 0) << ended->err;
        chat_.reset();
    }

    // Each command is a new Python process that connects to the bus, does one thing and prints its
    // answer. Nothing is kept between calls, so pointers or ids must come from the JSON.
    app_test::Finished probe(std::vector<std::string> args) {
        Launch launch;
        launch.argv = {kPython, PELK_ATSPI_PROBE};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = env_;
        // Python's own variables are removed so that the system interpreter looks for pyatspi
        // among its own modules and not in some other environment.
        launch.unset_env = {"AT_SPI_BUS_ADDRESS", "PYTHONPATH", "PYTHONHOME"};
        return app_test::run(launch, std::chrono::seconds(60));
    }

    json probe_json(std::vector<std::string> args) {
        auto finished = probe(args);
        EXPECT_EQ(finished.status, 0) << finished.out << finished.err;
        // With exceptions off, bad output gives a discarded value, which is reported together with
        // what the probe printed. An object with "error" also counts as a failure, but it is still
        // returned, so the test goes on with it.
        auto parsed = json::parse(finished.out, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << finished.out << finished.err;
        if (parsed.is_object() && parsed.contains("error")) ADD_FAILURE() << parsed["error"];
        return parsed;
    }

    // Hands an action to the running chat through its agent socket; its answer.
    std::string send_action(const std::string& action) {
        // Until the chat's agent socket is up, the sender would open the document itself.
        auto socket_up = [&] {
            // The directory may not exist yet. With an error code the iterator is then simply at
            // its end, where the plain form would throw.
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(dir_ / "run" / "pelk-chat", ignored)) {
                if (entry.is_socket()) return true;
            }
            return false;
        };
        // Waits at most 500 times 20 ms, which is 10 seconds, and stops as soon as a socket is
        // there.
        for (int i = 0; i < 500 && !socket_up(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(socket_up());
        Launch send;
        // The same program acts as the sender. It gets env_ and with it the runtime directory that
        // holds the running chat's socket.
        send.argv = {PELK_CHAT_BIN, "--send-action", action};
        send.env = env_;
        auto sent = app_test::run(send, std::chrono::seconds(20));
        EXPECT_EQ(sent.status, 0) << sent.err;
        return sent.out;
    }

    // Prints the shared document through a second process with the same data directory, so it can
    // be called while the chat runs. Output that is not JSON gives a discarded value and no
    // exception.
    json dump_doc() {
        Launch dump;
        dump.argv = {PELK_CHAT_BIN, "--dump-doc"};
        dump.env = env_;
        auto dumped = app_test::run(dump, std::chrono::seconds(20));
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        return json::parse(dumped.out, nullptr, false);
    }

    // Drafts stay on the device: read from its own file, never from the shared document.
    std::string draft(const std::string& channel) {
        EXPECT_FALSE(dump_doc().contains("drafts")) << "a draft reached the shared document";
        pelk_ui::persist::StoreOptions options;
        options.read_only = true;
        auto store =
            pelk_ui::persist::open_migrating(options, {}, doc::local_drafts_path(dir_ / "data"));
        // A store that does not open reads as an empty draft. The callers expect some text, so
        // their comparison then fails.
        if (!store.ok()) return "";
        return doc::read_draft((*store)->doc(), channel);
    }

    // The result points into the tree passed in, so that tree must be kept in a variable for as
    // long as the pointer is used. A tree without nodes, such as an error answer, gives nullptr
    // just as an unknown id does.
    static const json* node(const json& tree, const std::string& id) {
        if (!tree.is_object() || !tree.contains("nodes")) return nullptr;
        for (const auto& n : tree["nodes"]) {
            if (n["id"] == id) return &n;
        }
        return nullptr;
    }

    static bool has_state(const json& n, const char* state) {
        // The node is const, and operator[] on const JSON requires the key to exist, so this is
        // only for nodes that list their states.
        for (const auto& s : n["states"]) {
            if (s == state) return true;
        }
        return false;
    }

    // Declared in the order they are started. Destruction runs the other way: chat, launcher, bus,
    // then the X server that the others may still be using.
    std::unique_ptr<pelk_ui::testing::Xvfb> xvfb_;
    std::unique_ptr<test_support::SessionBus> bus_;
    std::unique_ptr<app_test::Child> launcher_;
    std::unique_ptr<app_test::Child> chat_;
    fs::path dir_;
    std::map<std::string, std::string> env_;
};

// The message is written and sent through the accessibility bus alone, so the test covers the
// actions as well as the tree they lead to.
TEST_F(atspi_Chat, TheChatIsListedWithItsChannelsComposerAndMessages) {
    start_chat();
    EXPECT_EQ(probe_json({"set-text", "chat.composer", "Hello from a screen reader"}), true);
    EXPECT_EQ(probe_json({"do", "chat.send"}), true);

    json tree = probe_json({"tree"});
    ASSERT_TRUE(tree.contains("application"));
    EXPECT_EQ(tree["application"]["role"], "application");
    EXPECT_EQ(tree["application"]["name"], "Chat");
    EXPECT_EQ(tree["frame"]["role"], "frame");
    struct Row {
        const char* id;
        const char* role;
        const char* name;
        const char* state;
    };
    // Each row checks one telling state and not the full set: the open channel is selected, and
    // the voice channel need only be selectable.
    const Row rows[] = {
        {"chat.channel:c_general", "list item", "# general", "selected"},
        {"chat.voice-channel:c_lounge", "list item", "🔊 Lounge", "selectable"},
        {"chat.composer", "entry", "Message composer", "editable"},
        {"chat.send", "push button", "Send message", "showing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const json* n = node(tree, row.id);
        ASSERT_NE(n, nullptr) << tree.dump();
        EXPECT_EQ((*n)["role"], row.role);
        EXPECT_EQ((*n)["name"], row.name);
        EXPECT_TRUE(has_state(*n, row.state)) << n->dump();
    }
    // The data directory is new, so the message just sent is the only one in the list.
    ASSERT_EQ(tree["messages"].size(), 1u) << tree.dump();
    EXPECT_EQ(tree["messages"][0]["role"], "list item");
    std::string label = tree["messages"][0]["name"];
    // The label is the author's name, a colon and the text. The name is not fixed here, so only
    // the end is compared.
    EXPECT_TRUE(label.ends_with(": Hello from a screen reader")) << label;
}

TEST_F(atspi_Chat, EditingTheComposerTextWritesTheDraft) {
    start_chat();
    struct Row {
        const char* name;
        std::vector<std::string> edit;
        const char* text;
    };
    // Each row edits the text left by the row before. Offsets count characters and not bytes:
    // "héllo" is 5 characters but 6 bytes in UTF-8, so inserting at 5 appends. Deleting 0 to 6
    // removes the word and its space and leaves "wörld"; byte offsets would leave the space
    // behind.
    const Row rows[] = {
        {"set", {"set-text", "chat.composer", "héllo"}, "héllo"},
        {"insert after the accent", {"insert-text", "chat.composer", "5", " wörld"}, "héllo wörld"},
        {"delete the first word", {"delete-text", "chat.composer", "0", "6"}, "wörld"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(probe_json(row.edit), true);
        json text = probe_json({"text", "chat.composer"});
        EXPECT_EQ(text["text"], row.text);
        // Read with no waiting loop, so the draft has to be in its file by the time the probe has
        // answered.
        EXPECT_EQ(draft("c_general"), row.text);
    }
}

TEST_F(atspi_Chat, TheActionOnAChannelOpensIt) {
    start_chat();
    // Adds a second text channel, so there is one to switch to. The JSON is one string, split over
    // two adjacent raw literals.
    ASSERT_EQ(send_action(R"({"CreateChannel":{"workspace":"ws_home","category":"",)"
                          R"("id":"c_random","name":"random","kind":"Text"}})"),
              "ok\n");
    // Waits for the new row to reach the tree and returns that node. Checking that it is not
    // selected yet gives the action below something to change.
    json random = probe_json({"wait-node", "chat.channel:c_random"});
    EXPECT_FALSE(has_state(random, "selected"));

    EXPECT_EQ(probe_json({"do", "chat.channel:c_random"}), true);
    json tree = probe_json({"tree"});
    const json* opened = node(tree, "chat.channel:c_random");
    const json* left = node(tree, "chat.channel:c_general");
    ASSERT_TRUE(opened && left) << tree.dump();
    EXPECT_TRUE(has_state(*opened, "selected"));
    // Opening one channel must also take the selection from the other; both nodes are read from
    // the same tree.
    EXPECT_FALSE(has_state(*left, "selected"));
}

TEST_F(atspi_Chat, FocusMovesAndNewMessagesAreAnnounced) {
    start_chat();
    // The arguments are the event, its source and then the steps to run while listening, separated
    // by "--". Focus goes to the send button first, because an input that already had the focus
    // would give no event when focused again.
    json focused = probe_json({"expect-event", "object:state-changed:focused", "chat.composer",
                               "focus", "chat.send", "--", "focus", "chat.composer"});
    EXPECT_EQ(focused["type"], "object:state-changed:focused");
    // For a state change, detail1 is 1 when the state is gained and 0 when it is lost.
    EXPECT_EQ(focused["detail1"], 1);
    EXPECT_EQ(focused["source"], "Message composer");

    // The source is named by its label here. Sending the message must add a child to the list,
    // which is what lets a reader announce it.
    json added = probe_json({"expect-event", "object:children-changed:add", "Messages", "set-text",
                             "chat.composer", "News", "--", "do", "chat.send"});
    EXPECT_EQ(added["type"], "object:children-changed:add");
}

TEST_F(atspi_Chat, TheChatRegistersOnceTheStatusTurnsOnLater) {
    start_chat();
    // The loop has run past its first frame once it answers an agent; the status is off, so
    // the desktop lists nothing.
    ASSERT_EQ(send_action(R"({"CreateCategory":{"workspace":"ws_home","id":"cat_x","name":"X"}})"),
              "ok\n");
    // An empty list is the starting point the test needs: the registration seen below must then
    // come from the status change.
    EXPECT_EQ(probe_json({"apps"}), json::array());

    // The chat is not restarted. It has to notice the change while running and put itself on the
    // bus.
    EXPECT_EQ(probe_json({"enable"}), true);
    json tree = probe_json({"tree"});
    ASSERT_TRUE(tree.contains("apps"));
    EXPECT_EQ(tree["apps"], json::array({"Chat"}));
    EXPECT_NE(node(tree, "chat.composer"), nullptr);
}

TEST_F(atspi_Chat, TheChatLeavesTheBusWhileTheStatusIsOffAndComesBackWhenItTurnsOn) {
    start_chat();
    ASSERT_EQ(probe_json({"wait-apps", "1"}), json::array({"Chat"}));
    // A screen reader's flag keeps the chat there on its own; the bus launcher turns the
    // status on with it and leaves it on when the flag goes off.
    struct Row {
        const char* name;
        std::vector<std::string> step;
        bool listed;
    };
    // The rows build on each other. The chat is listed while the status or the reader's flag is
    // on. The fourth row turns the status off with the flag still on, so the chat stays; the fifth
    // then clears the flag, and with both off it leaves. The last row brings it back through the
    // flag.
    const Row rows[] = {
        {"accessibility off", {"disable"}, false},
        {"accessibility on again", {"enable"}, true},
        {"a screen reader starts", {"screen-reader", "on"}, true},
        {"accessibility off while it runs", {"disable"}, true},
        {"the screen reader ends", {"screen-reader", "off"}, false},
        {"a screen reader starts again", {"screen-reader", "on"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(probe_json(row.step), true);
        // Waits for the wanted number of applications, since the chat joins and leaves the bus
        // some time after the step has been answered.
        json apps = probe_json({"wait-apps", row.listed ? "1" : "0"});
        EXPECT_EQ(apps, row.listed ? json::array({"Chat"}) : json::array()) << apps.dump();
        if (!row.listed) continue;
        // Back on the bus, the tree answers and its actions run.
        json tree = probe_json({"tree"});
        EXPECT_EQ(tree["apps"], json::array({"Chat"})) << tree.dump();
        EXPECT_NE(node(tree, "chat.composer"), nullptr) << tree.dump();
    }
    // After the last return to the bus an edit must still reach the draft file, not merely be
    // answered.
    EXPECT_EQ(probe_json({"set-text", "chat.composer", "still heard"}), true);
    EXPECT_EQ(draft("c_general"), "still heard");
}

TEST_F(atspi_Chat, TheSearchFieldAndItsHitsAreReadAndAHitOpens) {
    // Looked for before the chat starts, so a skip has no window to close.
    auto xdotool = app_test::find_program("xdotool");
    if (!xdotool) PELK_SKIP() << "xdotool is not installed";
    start_chat();
    ASSERT_EQ(send_action(R"({"CreateChannel":{"workspace":"ws_home","category":"",)"
                          R"("id":"c_random","name":"random","kind":"Text"}})"),
              "ok\n");
    ASSERT_EQ(probe_json({"wait-apps", "1"}), json::array({"Chat"}));
    // Ctrl+K is typed as a person types it; from there on the reader does everything.
    Launch press;
    press.env = env_;
    std::string window;
    // The window appears some time after the process starts, so the search is tried up to 100
    // times with 50 ms between tries. xdotool prints one window id per line and the first is
    // taken; without a line break substr keeps the whole output.
    for (int i = 0; i < 100 && window.empty(); ++i) {
        press.argv = {xdotool->string(), "search", "--onlyvisible", "--name", "so.pelk.chat"};
        auto found = app_test::run(press, std::chrono::seconds(10));
        window = found.out.substr(0, found.out.find('\n'));
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << "the chat's window did not appear";
    // X sends keys to the window under the pointer until a client sets the focus, so the pointer
    // is moved into the chat before the shortcut is typed. The position is relative to the window.
    press.argv = {xdotool->string(), "mousemove", "--window", window, "640", "400", "key",
                  "ctrl+k"};
    ASSERT_EQ(app_test::run(press, std::chrono::seconds(10)).status, 0);

    json field = probe_json({"wait-node", "runtime.search.field"});
    // The window behind waits for the search, for a reader as for the keyboard.
    EXPECT_EQ(probe_json({"wait-gone", "chat.composer"}), true);
    EXPECT_EQ(field["role"], "entry");
    EXPECT_EQ(field["name"], "Search");
    EXPECT_TRUE(has_state(field, "focused")) << field.dump();
    EXPECT_TRUE(has_state(field, "editable")) << field.dump();

    EXPECT_EQ(probe_json({"set-text", "runtime.search.field", "random"}), true);
    EXPECT_EQ(probe_json({"text", "runtime.search.field"})["text"], "random");
    json card = probe_json({"subtree", "Search"});
    // With hits the card holds two children, the field and the result list. A third appears only
    // when there are no hits.
    ASSERT_EQ(card["children"].size(), 2u) << card.dump();
    const json& hits = card["children"][1];
    EXPECT_EQ(hits["role"], "list");
    EXPECT_EQ(hits["name"], "Search results");
    ASSERT_FALSE(hits["children"].empty()) << card.dump();
    const json& first = hits["children"][0];
    EXPECT_EQ(first["role"], "list item");
    EXPECT_EQ(first["name"], "#random");
    EXPECT_EQ(first["description"], "Conversations: My Workspace");
    // The first hit is selected without any key press.
    EXPECT_TRUE(has_state(first, "selected")) << first.dump();

    // A query without hits is said as the card says it.
    EXPECT_EQ(probe_json({"set-text", "runtime.search.field", "qqqxyzzy"}), true);
    json none = probe_json({"subtree", "Search"});
    // The empty list stays in place and the text "No results" follows it as the third child.
    ASSERT_EQ(none["children"].size(), 3u) << none.dump();
    EXPECT_TRUE(none["children"][1]["children"].empty()) << none.dump();
    EXPECT_EQ(none["children"][2]["name"], "No results");

    // The id used next was read from the card of the first query, so the same query is set again
    // to bring that hit back.
    EXPECT_EQ(probe_json({"set-text", "runtime.search.field", "random"}), true);
    EXPECT_EQ(probe_json({"do", first["id"]}), true);
    EXPECT_EQ(probe_json({"wait-gone", "runtime.search.field"}), true);
    json tree = probe_json({"tree"});
    const json* opened = node(tree, "chat.channel:c_random");
    ASSERT_NE(opened, nullptr) << tree.dump();
    EXPECT_TRUE(has_state(*opened, "selected"));
    // The composer was gone while the search was open and must be back once a hit has been opened.
    EXPECT_NE(node(tree, "chat.composer"), nullptr);
}

TEST_F(atspi_Chat, TheRejoinPromptIsReadAndItsButtonsAnswerIt) {
    // The file that stands for a call to be offered again. The test watches it to learn when the
    // call is stored and when it has been dropped.
    const fs::path stored_call = dir_ / "data" / "continuity-call.json";
    struct Row {
        const char* button;
        bool call_kept;
    };
    // Each row goes through the whole round: join the lounge, kill the chat, start it again and
    // press one of the two buttons.
    for (const Row& row :
         {Row{"runtime.continuity.dismiss", false}, Row{"runtime.continuity.join", true}}) {
        SCOPED_TRACE(row.button);
        // In the call, then killed: the next start offers the call back.
        start_chat();
        ASSERT_EQ(probe_json({"do", "chat.voice-channel:c_lounge"}), true);
        for (int i = 0; i < 500 && !fs::exists(stored_call); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Killing the chat before this file exists would leave the next start with no call to
        // offer.
        ASSERT_TRUE(fs::exists(stored_call));
        // Joins the tickets of all members in the lounge's voice entry, so the result is empty
        // when nobody is in the call and changes when any member's ticket does.
        auto ticket = [&] {
            std::string found;
            json voice = dump_doc()["voice"]["c_lounge"];
            for (const auto& member : voice) found += member.value("ticket", "");
            return found;
        };
        const std::string before = ticket();
        // SIGKILL gives the chat no chance to leave the call or tidy up, so the stored call and
        // the old ticket stay behind as after a crash.
        chat_->signal(SIGKILL);
        ASSERT_TRUE(chat_->wait(std::chrono::seconds(20)).has_value());
        chat_.reset();

        start_chat();
        // The card is found by its label, which contains the name of the channel the call was in.
        json prompt = probe_json({"subtree", "Rejoin the call in Lounge?"});
        EXPECT_EQ(prompt["role"], "panel");
        ASSERT_EQ(prompt["children"].size(), 2u) << prompt.dump();
        EXPECT_EQ(prompt["children"][0]["name"], "Dismiss");
        EXPECT_EQ(prompt["children"][1]["name"], "Join");
        for (const auto& button : prompt["children"]) EXPECT_EQ(button["role"], "push button");
        EXPECT_TRUE(has_state(prompt["children"][1], "focused")) << prompt.dump();

        EXPECT_EQ(probe_json({"do", row.button}), true);
        EXPECT_EQ(probe_json({"wait-gone", row.button}), true);
        if (row.call_kept) {
            // Rejoined with a fresh endpoint, so the ticket in the document is new.
            std::string after;
            // Reads the document again on each turn, for at least 250 times 20 ms, until the
            // ticket differs. An empty ticket differs too, so the check for emptiness below is
            // needed to tell a rejoin from a departure.
            for (int i = 0; i < 250 && (after = ticket()) == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_NE(after, before);
            EXPECT_FALSE(after.empty());
        } else {
            // Dismissing must delete the stored call, or the next start would offer it again. The
            // file goes some time after the button, hence the wait.
            for (int i = 0; i < 250 && fs::exists(stored_call); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(fs::exists(stored_call));
        }
        // Ends the chat before the next row starts its own, and checks that it also exits normally
        // after the prompt was answered.
        stop_chat();
    }
}

TEST_F(atspi_Chat, AReadOnlyWindowTakesNoWrites) {
    start_chat(/*read_only=*/true);
    json tree = probe_json({"tree"});
    ASSERT_TRUE(tree.contains("nodes"));
    // Without write permission the window shows no composer at all.
    EXPECT_EQ(node(tree, "chat.composer"), nullptr);
    // The whole document is kept for comparison, so any write by one of the presses shows,
    // wherever it lands.
    json before = dump_doc();
    // The presses run, as a click would; what they would write is refused.
    for (const char* id : {"chat.add-category:ws_home", "chat.add-channel:ws_home:cat_home_text",
                           "chat.category-toggle:cat_home_text", "chat.voice-channel:c_lounge"}) {
        SCOPED_TRACE(id);
        // True means that the action was found and run, not that it changed something; the
        // comparison after it covers that.
        EXPECT_EQ(probe_json({"do", id}), true);
        EXPECT_EQ(dump_doc(), before);
    }
    // Looks at every node after the presses, as one of them might have opened a text field for a
    // name.
    json after = probe_json({"tree"});
    for (const auto& n : after["nodes"]) {
        SCOPED_TRACE(n.dump());
        EXPECT_NE(n["role"], "entry");
    }
}

}  // namespace
