// Prints "bench: <name> <value> <unit>" lines for the per-frame sync on a large channel: idle,
// after a message from elsewhere, and after a keystroke in the composer (draft written, then
// sync; the paint any frame costs is views.frame_after_keystroke_100k_ms); and the longest whole
// frame (sync, layout and paint in the headless host) while a 100,000-message channel is opened
// and read a piece a frame.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/bench_history.hpp"
#include "../support/chat_app_fixture.hpp"
#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/apply.hpp"
#include "doc/seed.hpp"
#include "pelk_ui/testing.hpp"

namespace {

using bench::median;
using bench::message_id;

// The starter workspace with `count` messages in its text channel.
void fill(crdt::Document& doc, int count) {
    doc::seed_minimal(doc, "u_bench", "Bench", "BE");
    bench::fill_history(doc, "c_general", count, "u_bench", "u_other", 1782400000);
}

using Clock = std::chrono::steady_clock;

// The longest frame, in milliseconds, from the first one until every list is read; -1 when a
// frame fails or the reading does not end.
double longest_opening_frame() {
    // A first window of the process pays for the fonts once: not the channel's cost.
    pelk_ui::testing::TestHost warm(chat_test::normal_app({"u_bench", "Bench", "BE", 0}));
    if (!warm.frame().ok()) return -1;
    pelk_ui::testing::TestHost host(chat_test::normal_app({"u_bench", "Bench", "BE", 0}));
    fill(host.doc(), 100000);
    auto& chat = host.root_as<app::ChatApp>();
    // The catalogue applies its batches on a thread of its own, as a window's does.
    chat.search_index.attach(
        app::SearchCatalog::in_memory("Chat", nullptr, app::SearchCatalog::Applying::InBackground));
    double longest = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        host.advance(std::chrono::milliseconds(16));
        auto start = Clock::now();
        if (!host.frame().ok()) return -1;
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest = std::max(longest, ms);
        if (frame > 0 && !chat.lists_partial()) {
            return chat.messages.size() == 100000 ? longest : -1;
        }
    }
    return -1;
}

}  // namespace

int main() {
    crdt::Document doc;
    fill(doc, 100000);
    auto chat = chat_test::normal_app({"u_bench", "Bench", "BE", 0});
    // The search catalogue in a file, as a normal start keeps it; its first fill runs on its
    // own thread and is finished before anything is measured.
    std::string tmpl = (std::filesystem::temp_directory_path() / "sync-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(tmpl.data());
    auto catalog = app::SearchCatalog::open("Chat", dir / "search.sqlite");
    if (!catalog.ok()) {
        std::fprintf(stderr, "sync_bench: %s\n", catalog.message().c_str());
        return 1;
    }
    chat->search_index.attach(*catalog);
    auto fill_start = Clock::now();
    chat->sync(doc);  // lands on the workspace and reads the channel, a piece a frame
    while (chat->lists_partial()) chat->sync(doc);
    while (chat->search_index.refilling()) {
        (*catalog)->wait_idle();
        chat->sync(doc);
    }
    (*catalog)->wait_idle();
    std::printf("bench: app.search_fill_100k_s %.2f s\n",
                std::chrono::duration<double>(Clock::now() - fill_start).count());

    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        chat->sync(doc);
        idle.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("bench: app.sync_idle_100k_us %.1f us\n", median(idle));

    std::vector<double> after_send;
    for (int i = 0; i < 5; ++i) {
        (void)doc::apply(doc, actions::build::send_message("c_general", message_id(200000 + i),
                                                           "u_other", 1782500000 + i, "one more",
                                                           std::nullopt, std::nullopt, {}));
        auto start = Clock::now();
        chat->sync(doc);
        after_send.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("bench: app.sync_after_send_100k_ms %.2f ms\n", median(after_send));

    // A keystroke in the composer: the draft (kept on the device, beside the shared document)
    // grows by one character, then the frame's sync.
    std::vector<double> keystroke;
    std::string draft;
    for (int i = 0; i < 200; ++i) {
        draft += static_cast<char>('a' + i % 26);
        auto start = Clock::now();
        chat->drafts.write("c_general", draft);
        chat->sync(doc);
        keystroke.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("bench: app.keystroke_100k_ms %.3f ms\n", median(keystroke));
    if (chat->channel_draft != draft) {
        std::fprintf(stderr, "sync_bench: the draft did not reach the composer\n");
        return 1;
    }
    if (chat->messages.size() != 100005) {
        std::fprintf(stderr, "sync_bench: expected 100005 messages, read %zu\n",
                     chat->messages.size());
        return 1;
    }
    double opening = longest_opening_frame();
    if (opening < 0) {
        std::fprintf(stderr, "sync_bench: the long channel was not opened and read\n");
        return 1;
    }
    std::printf("bench: app.open_long_channel_frame_ms %.2f ms\n", opening);
    chat.reset();
    catalog = base::error("closed");
    std::filesystem::remove_all(dir);
    return 0;
}
