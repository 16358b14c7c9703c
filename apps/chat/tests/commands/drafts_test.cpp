// Drafts stay on the device: typing changes nothing two synced documents share, drafts that
// older versions kept in the shared document move to the device once, and a draft outlives
// its process.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "commands_fixture.hpp"
#include "doc/keys.hpp"
#include "doc/local_drafts.hpp"

namespace {

using commands_test::Chat;
namespace fs = std::filesystem;
namespace input = pelk_ui::input;

void type(Chat& chat, const std::string& text) {
    chat.app().composer_event(input::TextInput{text}, {}, chat.doc());
    chat.frame();
}

// Both ways, as the sync service carries changes between two devices.
void sync_both(Chat& a, Chat& b) {
    ASSERT_TRUE(a.doc().merge(b.doc()).ok());
    ASSERT_TRUE(b.doc().merge(a.doc()).ok());
    a.frame();
    b.frame();
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "drafts-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

std::unique_ptr<app::ChatApp> app_on(const fs::path& dir) {
    auto chat = commands_test::starter_app();
    auto drafts = doc::LocalDrafts::open(dir);
    EXPECT_TRUE(drafts.ok()) << drafts.message();
    if (drafts.ok()) chat->drafts = std::move(drafts).value();
    return chat;
}

}  // namespace

TEST(commands_Drafts, OnePersonsUnsentTextNeverReachesAnotherPersonsComposer) {
    Chat ann, bob;
    bob.app().identity = {"u_bob", "Bob", "B", 2};
    sync_both(ann, bob);
    auto shared_heads = ann.doc().heads();
    type(ann, "Ann's secret plan");
    EXPECT_EQ(ann.doc().heads(), shared_heads) << "a keystroke gave the peers something to fetch";

    type(bob, "Bob's reply");
    sync_both(ann, bob);
    EXPECT_EQ(ann.app().composer.text(), "Ann's secret plan");
    EXPECT_EQ(bob.app().composer.text(), "Bob's reply");

    // Sending is what shares the text; the other composer keeps its own.
    ann.app().composer_event(input::Key{input::NamedKey::Enter, true, {}}, {}, ann.doc());
    sync_both(ann, bob);
    auto messages = bob.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "Ann's secret plan");
    EXPECT_EQ(ann.app().composer.text(), "");
    EXPECT_EQ(bob.app().composer.text(), "Bob's reply");
}

TEST(commands_Drafts, DraftsOfTheSharedDocumentMoveToTheDeviceOnceAndOutliveARestart) {
    TempDir dir;
    crdt::Bytes shared;
    {
        pelk_ui::testing::TestHost host(app_on(dir.path));
        doc::write_draft(host.doc(), "c_general", "typed before the update");
        doc::write_draft(host.doc(), "c_general::t::m_1", "a thread reply");
        host.doc().commit();
        ASSERT_TRUE(host.frame().ok());
        auto& chat = host.root_as<app::ChatApp>();
        EXPECT_EQ(chat.composer.text(), "typed before the update");
        EXPECT_EQ(chat.drafts.read("c_general::t::m_1"), "a thread reply");
        EXPECT_FALSE(doc::get_map(host.doc(), doc::ROOT, doc::keys::DRAFTS).has_value());
        shared = host.doc().save();
    }
    // An older version on another device writes a draft into the shared document again.
    auto loaded = crdt::Document::load(shared);
    ASSERT_TRUE(loaded.ok());
    crdt::Document peer = std::move(loaded).value();
    doc::write_draft(peer, "c_general", "someone else's text");
    peer.commit();

    pelk_ui::testing::TestHost restarted(app_on(dir.path));
    ASSERT_TRUE(restarted.doc().merge(peer).ok());
    ASSERT_TRUE(restarted.frame().ok());
    auto& chat = restarted.root_as<app::ChatApp>();
    EXPECT_EQ(chat.composer.text(), "typed before the update");
    EXPECT_EQ(chat.drafts.read("c_general::t::m_1"), "a thread reply");
}

TEST(commands_Drafts, ADraftIsOnDiskBeforeTheWriteReturns) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto drafts = doc::LocalDrafts::open(dir.path);
        if (!drafts.ok()) ::_exit(2);
        drafts->write("c_general", "half a thought");
        // Gone without a clean exit: nothing runs after the write.
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto drafts = doc::LocalDrafts::open(dir.path);
    ASSERT_TRUE(drafts.ok()) << drafts.message();
    EXPECT_EQ(drafts->read("c_general"), "half a thought");
}
