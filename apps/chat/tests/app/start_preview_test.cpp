// The start preview of the workspace document: the window's first frame drawn from it equals
// the one drawn from the whole document, and the app drawn over it touches no file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "../support/bench_history.hpp"
#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/launch_callbacks.hpp"
#include "app_fixture.hpp"
#include "doc/apply.hpp"
#include "doc/identity.hpp"
#include "doc/local_drafts.hpp"
#include "doc/preview.hpp"
#include "doc/seed.hpp"
#include "doc/writers.hpp"
#include "subprocess.hpp"
#include "test_support/env.hpp"

namespace {

namespace fs = std::filesystem;
namespace build = actions::build;

const doc::LocalIdentity kMe = {"u_me", "Mia Me", "MM", 3};

// Frames until the app asks for no more (a long list read in two turns, pictures failing to
// load), as the window settles before its first frame after a preview.
void settle(app_test::Host& host) {
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(host.frame().ok());
        if (!host.chat().needs_animation_frame()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

app_test::Host hosted_over(const crdt::Bytes& saved) {
    pelk_ui::testing::HostOptions options;
    options.document = saved;
    return app_test::Host(chat_test::normal_app(kMe), options);
}

void apply(crdt::Document& doc, const model::ChatAction& action) {
    auto applied = doc::apply(doc, action);
    ASSERT_TRUE(applied.ok()) << applied.message();
}

// The demo's people, a long channel on screen, and beside it a channel with unread messages
// whose only post by one person is old, with a reaction by another.
void unread_elsewhere(crdt::Document& doc) {
    doc::seed_minimal(doc, kMe.id, kMe.name, kMe.initials);
    doc::upsert_person(doc, "u_old", "Olga Old", "OO", 1, doc::PresenceStatus::Idle);
    doc::upsert_person(doc, "u_fan", "Fran Fan", "FF", 2, doc::PresenceStatus::Online);
    apply(doc, build::create_channel("ws_home", "cat_home_text", "c_side", "side",
                                     model::ChannelKind::Text));
    apply(doc, build::send_message("c_side", "m_old", "u_old", 1782400000, "from long ago",
                                   std::nullopt, std::nullopt, {}));
    apply(doc, build::add_reaction("c_side", "m_old", "👍", "u_fan"));
    bench::fill_history(doc, "c_side", 700, "u_other", "u_other", 1782400100);
    apply(doc, build::mark_read("c_side", kMe.id, 120));
    bench::fill_history(doc, "c_general", 900, kMe.id.c_str(), "u_other", 1782401000);
}

TEST(app_StartPreview, ItsFirstFrameEqualsTheWholeDocuments) {
    struct Case {
        const char* name;
        std::function<void(crdt::Document&)> fill;
    };
    const std::vector<Case> cases = {
        {"demo workspace", [](crdt::Document& doc) { doc::seed_demo(doc); }},
        {"long history",
         [](crdt::Document& doc) {
             doc::seed_minimal(doc, kMe.id, kMe.name, kMe.initials);
             bench::fill_history(doc, "c_general", 3000, kMe.id.c_str(), "u_other", 1782400000);
         }},
        {"unread elsewhere, an old poster", unread_elsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        crdt::Document whole;
        c.fill(whole);
        crdt::Document preview = doc::start_preview(whole, app::kFirstFrameMessages);
        crdt::Bytes whole_bytes = whole.save(), preview_bytes = preview.save();
        EXPECT_LT(preview_bytes.size(), whole_bytes.size() / 2 + 200000);

        auto from_whole = hosted_over(whole_bytes);
        auto from_preview = hosted_over(preview_bytes);
        settle(from_whole);
        settle(from_preview);
        // The lists first, so that a difference is named; then every pixel.
        EXPECT_EQ(from_preview.chat().current_channel, from_whole.chat().current_channel);
        EXPECT_EQ(from_preview.chat().channels, from_whole.chat().channels);
        EXPECT_EQ(from_preview.chat().people, from_whole.chat().people);
        const auto& shown = from_whole.chat().messages;
        const auto& previewed = from_preview.chat().messages;
        std::size_t tail = std::min(shown.size(), app::kFirstFrameMessages / 2);
        ASSERT_GE(previewed.size(), tail);
        EXPECT_TRUE(std::equal(shown.end() - tail, shown.end(), previewed.end() - tail));
        EXPECT_TRUE(from_preview.host().pixels() == from_whole.host().pixels())
            << "the preview's frame differs from the whole document's";
    }
}

// Every name under a directory with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> listing(const fs::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, std::int64_t>> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        out[entry.path().string()] = {
            std::uintmax_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

TEST(app_StartPreview, TheAppOverThePreviewWritesNothingAndShowsTheStoredDraft) {
    fs::path dir = app_test::make_temp_dir("app_start_preview");
    fs::path data = dir / "data", runtime = dir / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    test_support::ScopedEnv data_env("PELK_CHAT_DATA", data.string());
    test_support::ScopedEnv xdg_data("XDG_DATA_HOME", (dir / "xdg-data").string());
    test_support::ScopedEnv xdg_runtime("XDG_RUNTIME_DIR", runtime.string());
    // What an earlier run left: the identity and a draft of the channel it opens on.
    doc::LocalIdentity me = doc::load_local_identity();
    {
        auto drafts = doc::LocalDrafts::open(data);
        ASSERT_TRUE(drafts.ok()) << drafts.message();
        drafts->write("c_general", "half a sentence");
    }
    crdt::Document whole;
    doc::seed_minimal(whole, me.id, me.name, me.initials);
    auto before = listing(dir);

    auto app = app::make_preview_app();
    app::ChatApp* chat = app.get();
    pelk_ui::testing::HostOptions options;
    options.document = doc::start_preview(whole, app::kFirstFrameMessages).save();
    pelk_ui::testing::TestHost host(std::move(app), options);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.frame().ok());

    EXPECT_EQ(chat->identity, me);
    EXPECT_EQ(chat->current_channel, "c_general");
    EXPECT_EQ(chat->composer.text(), "half a sentence");
    EXPECT_EQ(chat->agent_socket, nullptr);
    EXPECT_EQ(listing(dir), before);
    fs::remove_all(dir);
}

}  // namespace
