/*
 * Runs the chat program as a child process and checks its exit status, its output and the files it
 * leaves. Each test gets a new temporary directory, and each call of chat() is a separate process,
 * so what one run leaves for the next passes through the data directory. A successful run exits
 * with 0, a failed one with 1 and wrong usage with 2. The store opener test is the exception: it
 * calls the app's functions inside the test process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../support/shot_pixels.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "missing_targets.hpp"
#include "model/chat_action.hpp"
#include "subprocess.hpp"
#include "test_support/env.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::Launch;

// Counts direct children only, not what lies in subfolders. A missing directory throws, so the
// folder must exist.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Lines the program wrote itself (a sanitizer may add its own report).
int error_lines(const std::string& err) {
    int n = 0;
    // The step of 10 is the length of "pelk-chat:", so each search resumes just past the last
    // match and finds every prefix once.
    for (std::size_t at = 0; (at = err.find("pelk-chat:", at)) != std::string::npos; at += 10) ++n;
    return n;
}

class app_Launch : public ::testing::Test {
  protected:
    // data_ is only named here and not created, so tests can check whether the program creates it.
    // work_ must exist because the child starts in it.
    void SetUp() override {
        dir_ = app_test::make_temp_dir("app_launch");
        ASSERT_FALSE(dir_.empty());
        data_ = dir_ / "data";
        work_ = dir_ / "work";
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Runs the program to its end with the given arguments. Relative paths such as "out.png" land
    // in work_, and repeated calls in one test share the same stored document.
    app_test::Finished chat(std::vector<std::string> args) {
        Launch launch;
        launch.argv = {PELK_CHAT_BIN};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        // A runtime folder of its own: --send-action must never find a chat of the user's.
        fs::create_directories(dir_ / "run");
        // Sets the mode to exactly 0700 whatever the umask left, as a runtime folder has to belong
        // to its user alone.
        fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
        launch.env = {{"PELK_CHAT_DATA", data_.string()},
                      {"XDG_DATA_HOME", (dir_ / "xdg").string()},
                      {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
        // With no display named in the environment, these runs have to work without a window.
        launch.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
        launch.cwd = work_;
        return app_test::run(launch);
    }
    fs::path dir_, data_, work_;
};

TEST_F(app_Launch, ScreenshotWritesA1280By800PngAndSaysWhere) {
    auto result = chat({"--screenshot", "out.png"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The path is printed as it was given, relative to the working directory, not resolved to a
    // full one.
    EXPECT_EQ(result.out, "chat: wrote shot to out.png\n");
    using pelk_ui::theme::Theme;
    // The rail, the channel list, the conversation and the workspace's accent icon.
    chat_test::expect_shot(work_ / "out.png", 1280, 800,
                           {{5, 600, &Theme::rail},
                            {200, 600, &Theme::pane_background},
                            {1000, 450, &Theme::window_background},
                            {33, 105, &Theme::accent}});
    // The shot is rendered on a fresh in-memory document: the data directory is not touched.
    EXPECT_FALSE(fs::exists(data_));
}

TEST_F(app_Launch, ScreenshotSizeAndSceneAreTaken) {
    auto result = chat({"--screenshot", "small.png", "--scene", "history", "--size", "640x360"});
    EXPECT_EQ(result.status, 0) << result.err;
    using pelk_ui::theme::Theme;
    // Without the sidebar: the conversation, the composer and the accent of "Jump to latest".
    chat_test::expect_shot(work_ / "small.png", 640, 360,
                           {{600, 150, &Theme::window_background},
                            {300, 340, &Theme::input_fill},
                            {485, 225, &Theme::accent}});
}

TEST_F(app_Launch, FailedScreenshotsSayWhyAndClaimNothing) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* error_part;
    };
    // In the second row the word after --screenshot is another option, which must not be taken as
    // the output path.
    const Row rows[] = {
        {"no output path", {"--screenshot"}, "missing screenshot output"},
        {"no output path but a scene",
         {"--screenshot", "--scene", "call"},
         "missing screenshot output"},
        {"unwritable output",
         {"--screenshot", "no/such/dir/out.png"},
         "cannot write no/such/dir/out.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = chat(row.args);
        // The arguments are accepted as a command that then fails, so the status is 1 and not the
        // 2 of a usage error.
        EXPECT_EQ(result.status, 1);
        // Standard output stays empty, so a script never reads "wrote shot" for a picture that
        // does not exist.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(row.error_part), std::string::npos) << result.err;
        // Exactly one message: the failure is neither silent nor reported again by a caller
        // further up.
        EXPECT_EQ(error_lines(result.err), 1) << result.err;
        EXPECT_EQ(entries(work_), 0u);
    }
}

TEST_F(app_Launch, UsageErrorsExitTwoAndHelpExitsZero) {
    // The first element spells out its type so that the compiler can deduce the list's element
    // type; the plain braces after it then convert to vectors of strings.
    for (std::vector<std::string> args : {std::vector<std::string>{"--bogus"},
                                          {"stray"},
                                          {"--size", "1x1"},
                                          {"--screenshot", "a.png", "--size", "wide"}}) {
        SCOPED_TRACE(args[0]);
        auto result = chat(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("usage: pelk-chat"), std::string::npos) << result.err;
        // The last row names a.png with a bad size, so this also shows that arguments are checked
        // before a picture is written.
        EXPECT_EQ(entries(work_), 0u);
    }
    auto help = chat({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--read-only", "--screenshot", "--scene", "--size", "--dump-doc",
                               "--send-action", "--invite", "--join", "--peers", "--help"}) {
        SCOPED_TRACE(option);
        // Each option appears in the usage lines and in the descriptions.
        std::size_t first = help.out.find(option);
        // Must stop the test on npos: first + 1 would wrap to 0 and the next search would start at
        // the top again.
        ASSERT_NE(first, std::string::npos) << help.out;
        // The two leading spaces pick out the description entry, and starting at first + 1 passes
        // over the first mention.
        EXPECT_NE(help.out.find(std::string("  ") + option, first + 1), std::string::npos)
            << help.out;
    }
}

TEST_F(app_Launch, DumpDocPrintsTheDocumentAsJsonAndChangesNothing) {
    auto result = chat({"--dump-doc"});
    EXPECT_EQ(result.status, 0) << result.err;
    // With no stored file the document reads as empty, which prints as "{}" and is not an error.
    EXPECT_EQ(result.out, "{}\n");

    // Reading never creates the data directory.
    EXPECT_FALSE(fs::exists(data_ / "workspace.pelkdoc"));
}

TEST_F(app_Launch, TheStoreOpenerUsesTheChatDataDirectory) {
    // Set in the test's own process, since the functions below are called directly and not through
    // chat().
    test_support::ScopedEnv data("PELK_CHAT_DATA", data_.string());
    test_support::ScopedEnv data_home("XDG_DATA_HOME", (dir_ / "xdg").string());
    EXPECT_EQ(app::chat_data_dir(), data_);
    {
        // The inner block releases the store before the variable changes and before TearDown
        // removes the directory under it.
        auto store = app::open_workspace_store({}, {});
        ASSERT_TRUE(store.ok()) << store.message();
        EXPECT_EQ((*store)->path(), data_ / "workspace.pelkdoc");
    }
    // An empty value counts as not set, so the path falls back to "pelk-chat" under XDG_DATA_HOME.
    data.set("");
    EXPECT_EQ(app::chat_data_dir(), dir_ / "xdg" / "pelk-chat");
}

TEST_F(app_Launch, SendActionWithoutARunningChatAppliesToTheStoredDocument) {
    // The test's runtime folder holds no running chat, so the action goes to the file in data_.
    // The dump below is a second process and can see the category only if it was stored.
    auto created = chat(
        {"--send-action",
         R"({"CreateCategory":{"workspace":"ws_home","id":"cat_agent","name":"From an agent"}})"});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.out, "ok\n");
    auto dump = chat({"--dump-doc"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("From an agent"), std::string::npos) << dump.out;
}

TEST_F(app_Launch, SearchPrintsHitsOfTheStoredDocumentAndWritesNothing) {
    // The order matters: the channel c_cafe has to be stored before the message that is sent to
    // it.
    for (
        std::string action :
        {R"({"CreateChannel":{"workspace":"ws_home","category":"","id":"c_cafe","name":"café","kind":"Text"}})",
         R"({"SendMessage":{"channel":"c_cafe","id":"m_1","author":"u_me","ts":1782477600,"text":"Lunch at the Straße Café?","parent":null,"attachment":null,"mentions":[],"reference":null}})"}) {
        auto sent = chat({"--send-action", action});
        ASSERT_EQ(sent.status, 0) << sent.err;
    }
    const auto document = data_ / "workspace.pelkdoc";
    auto bytes = [](const fs::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string stored = bytes(document);
    struct Row {
        std::string query;
        std::string out;
    };
    // Each hit is one line of group, text and place, split by tabs. "strasse CAFE" finds "Straße
    // Café" because case and accents are ignored and ß matches ss; the channel #café lacks the
    // first word, so only the message is listed. "caf" is the start of a word in both, so both
    // groups appear, conversations first.
    const std::vector<Row> rows = {
        {"strasse CAFE",
         "Messages\tLunch at the Straße Café?\tu_me \u00B7 #café \u00B7 Workspace\n"},
        {"caf",
         "Conversations\t#café\tWorkspace\n"
         "Messages\tLunch at the Straße Café?\tu_me \u00B7 #café \u00B7 Workspace\n"},
        {"nothing-like-it", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.query);
        auto found = chat({"--search", row.query});
        // A search without hits is still a success: status 0 and empty output.
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.out, row.out);
    }
    // The file must match byte for byte, so even a rewrite with equal content but other bytes
    // would fail here.
    EXPECT_EQ(bytes(document), stored);
    EXPECT_FALSE(fs::exists(data_ / "search.sqlite"));
}

TEST_F(app_Launch, SendActionPrintsTheDecodeErrorAndExitsOne) {
    struct Row {
        const char* name;
        std::string payload;
    };
    const Row rows[] = {
        {"not JSON", "{\"CreateCategory\":"},
        {"not a ChatAction", R"({"Nothing":{}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = chat({"--send-action", row.payload});
        EXPECT_EQ(result.status, 1) << result.err;
        // rfind from position 0 tests for a prefix. The decode error is expected on standard
        // output, where "ok" would otherwise appear.
        EXPECT_EQ(result.out.rfind("cannot decode chat.action", 0), 0u) << result.out;
    }
    // Nothing was applied, so nothing was stored either.
    auto dump = chat({"--dump-doc"});
    EXPECT_EQ(dump.out, "{}\n");
}

TEST_F(app_Launch, SendActionOnAMissingTargetPrintsTheRefusalAndStoresNothing) {
    // These actions build the document that the refusals are tried against, so each must be
    // accepted before the rows run.
    for (const model::ChatAction& action : app_test::missing_target_fixture()) {
        auto sent = chat({"--send-action", model::encode_json(action)});
        ASSERT_EQ(sent.out, "ok\n") << model::debug_text(action) << sent.err;
    }
    // The file may be compacted when opened; its content is what must not change.
    auto stored = [&] { return chat({"--dump-doc"}).out; };
    const std::string before = stored();
    for (const app_test::MissingTarget& row : app_test::missing_targets()) {
        SCOPED_TRACE(row.name);
        auto result = chat({"--send-action", model::encode_json(row.action)});
        EXPECT_EQ(result.status, 1) << result.err;
        // The refusal is compared whole, so the wording in the table is part of what callers can
        // rely on.
        EXPECT_EQ(result.out, row.reply + "\n");
    }
    // Compared once after all the rows, so a change made by any refused action would show here.
    EXPECT_EQ(stored(), before);
}

TEST_F(app_Launch, SendActionTakesExactlyOneAction) {
    // No action, two actions, and an action combined with another mode. All are usage errors with
    // status 2, where one undecodable payload gives 1.
    for (std::vector<std::string> args : {std::vector<std::string>{"--send-action"},
                                          {"--send-action", "{}", "{}"},
                                          {"--dump-doc", "--send-action", "{}"}}) {
        SCOPED_TRACE(args.size());
        auto result = chat(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("usage: pelk-chat --send-action"), std::string::npos)
            << result.err;
    }
}

}  // namespace
