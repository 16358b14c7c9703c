// The chat's start after a clean exit, in its own X server: the first frame comes from the
// start preview the exit left, and what is typed as the window comes up lands in the composer
// of the real document's window.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "../support/bench_history.hpp"
#include "doc/local_drafts.hpp"
#include "doc/paths.hpp"
#include "doc/preview.hpp"
#include "doc/seed.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/preview_file.hpp"
#include "pelk_ui/xvfb.hpp"
#include "subprocess.hpp"
#include "test_support/skip.hpp"

namespace {

namespace fs = std::filesystem;
using app_test::Launch;

std::string draft_of(const fs::path& data, const std::string& channel) {
    auto drafts = doc::LocalDrafts::open(data, /*read_only=*/true);
    return drafts.ok() ? drafts->read(channel) : std::string();
}

TEST(app_StartWindow, TypingAsTheWindowComesUpReachesTheComposer) {
    // The chat binds its document sync endpoint: nothing it sends may leave loopback.
    if (auto failed = app_test::enter_loopback_only_namespace(); !failed.empty())
        PELK_SKIP() << "no network namespace of our own: " << failed;
    pelk_ui::testing::Xvfb xvfb("1280x800x24");
    std::string xdotool = pelk_ui::testing::find_program("xdotool");
    if (xvfb.display().empty() || xdotool.empty())
        PELK_SKIP() << "Xvfb or xdotool is not available";
    fs::path dir = app_test::make_temp_dir("app_start_window");
    fs::path data = dir / "data", runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    {
        // A history long enough that the document loads behind the preview.
        auto store = pelk_ui::persist::open_migrating({}, {}, doc::workspace_doc_path(data));
        ASSERT_TRUE(store.ok()) << store.message();
        doc::seed_minimal((*store)->doc(), "u_seed", "Seed", "SE");
        bench::fill_history((*store)->doc(), "c_general", 20000, "u_seed", "u_other", 1782400000);
    }
    Launch launch;
    launch.argv = {PELK_CHAT_BIN};
    launch.env = {{"DISPLAY", xvfb.display()},
                  {"PELK_CHAT_DATA", data.string()},
                  {"XDG_DATA_HOME", (dir / "xdg-data").string()},
                  {"XDG_RUNTIME_DIR", runtime.string()}};
    launch.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    auto run_until = [&](const std::function<bool()>& done) {
        app_test::Child chat(launch);
        ASSERT_TRUE(chat.started());
        for (int i = 0; i < 1500 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        chat.signal(SIGTERM);
        auto ended = chat.wait(std::chrono::seconds(60));
        ASSERT_TRUE(ended.has_value()) << "the window did not end";
        EXPECT_EQ(ended->status, 0) << ended->err;
    };
    fs::path preview = doc::start_preview_path(data);
    // The first start has no preview; its clean exit leaves one.
    run_until([&] { return fs::exists(runtime / "pelk-chat"); });
    ASSERT_EQ(pelk_ui::persist::check_preview(preview, doc::workspace_doc_path(data)).status,
              pelk_ui::persist::PreviewCheck::Status::Usable);

    // Typed as soon as the window is there, again until it shows in the stored draft (X may
    // drop keys that race the window's focus).
    std::string type = "DISPLAY=" + xvfb.display() + " " + xdotool +
                       " search --sync --onlyvisible --name so.pelk.chat windowfocus --sync"
                       " type --delay 1 early >/dev/null 2>&1";
    int tries = 0;
    run_until([&] {
        if (draft_of(data, "c_general").find("early") != std::string::npos) return true;
        if (tries++ % 25 == 0) (void)std::system(type.c_str());
        return false;
    });
    EXPECT_NE(draft_of(data, "c_general").find("early"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
