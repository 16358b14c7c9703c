// Two devices paired through the document sync service, each with its own document, data
// directory and device key: a call between them starts from what the synced document says
// (the members and their tickets), with nothing else shared.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "app/runtime/pairing.hpp"
#include "doc/readers.hpp"
#include "doc_sync/service.hpp"
#include "two_member_call.hpp"

namespace {

namespace fs = std::filesystem;
using two_member_call::Member;

struct Device {
    Member member;
    std::unique_ptr<doc_sync::SyncService> sync;

    Device(const fs::path& dir, const std::string& user, const std::string& name)
        : member(user, name) {
        fs::create_directories(dir);
        doc_sync::SyncOptions options;
        options.data_dir = dir;
        options.key_file = dir / "device-key";
        options.device_name = name;
        options.endpoint.bind_address = "127.0.0.1";
        options.endpoint.advertise_loopback_only = true;
        options.first_redial = std::chrono::milliseconds(50);
        options.hooks = app::chat_sync_hooks();
        auto started = doc_sync::SyncService::start(std::move(options));
        EXPECT_TRUE(started.ok()) << started.message();
        if (started.ok()) sync = std::move(started).value();
    }
    // One turn of the window's loop: what arrived, a frame, and what the frame changed.
    void turn() {
        sync->turn(member.doc(), nullptr);
        member.frame();
        sync->turn(member.doc(), nullptr);
    }
    bool sees_ticket_of(const std::string& user) {
        for (const auto& m : doc::read_voice_members(member.doc(), two_member_call::kChannel))
            if (m.user == user && m.ticket) return true;
        return false;
    }
};

// A bounded number of turns of both loops, ~10 ms apart as during a call.
bool run_until(Device& a, Device& b, const std::function<bool()>& cond, int turns = 1000) {
    for (int i = 0; i < turns; ++i) {
        a.turn();
        b.turn();
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(calls_Synced, ACallBetweenPairedDevicesStartsFromTheSyncedDocumentAlone) {
    fs::path root = fs::temp_directory_path() / ("calls-synced-" + std::to_string(::getpid()));
    fs::remove_all(root);
    {
        Device ann(root / "ann", "u_ann", "Ann");
        Device bob(root / "bob", "u_bob", "Bob");
        ASSERT_TRUE(ann.sync && bob.sync);
        ASSERT_TRUE(ann.member.bound() && bob.member.bound());
        ann.turn();
        bob.turn();

        std::string answer;
        bob.sync->join(ann.sync->invite(), [&](std::string text) { answer = std::move(text); });
        ASSERT_TRUE(run_until(ann, bob, [&] { return !answer.empty(); }));
        ASSERT_EQ(answer, "ok");

        // Each joins the voice channel in its own window; only the document connects them.
        ann.member.join();
        bob.member.join();
        EXPECT_TRUE(run_until(
            ann, bob, [&] { return ann.sees_ticket_of("u_bob") && bob.sees_ticket_of("u_ann"); }));
        bool ann_heard = false, bob_heard = false;
        EXPECT_TRUE(run_until(ann, bob, [&] {
            ann_heard = ann_heard || ann.member.heard_tone_from("u_bob");
            bob_heard = bob_heard || bob.member.heard_tone_from("u_ann");
            return ann_heard && bob_heard;
        }));
        EXPECT_TRUE(ann_heard) << "Ann never heard Bob";
        EXPECT_TRUE(bob_heard) << "Bob never heard Ann";
    }
    fs::remove_all(root);
}
