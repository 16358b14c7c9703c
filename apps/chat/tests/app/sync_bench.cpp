// Prints "bench: <name> <value> <unit>" lines for the per-frame sync on a large channel.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/apply.hpp"
#include "doc/seed.hpp"
#include "../support/bench_history.hpp"

namespace {

using bench::median;
using bench::message_id;

// The starter workspace with `count` messages in its text channel.
void fill(crdt::Document& doc, int count) {
    doc::seed_minimal(doc, "u_bench", "Bench", "BE");
    bench::fill_history(doc, "c_general", count, "u_bench", "u_other", 1782400000);
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
    crdt::Document doc;
    fill(doc, 100000);
    auto chat = app::ChatApp::new_default();
    chat->normal_running = true;
    chat->identity = {"u_bench", "Bench", "BE", 0};
    chat->current_workspace.clear();
    chat->context_workspace.clear();
    chat->current_channel.clear();
    chat->thread_parent.reset();
    chat->sync(doc);  // lands on the workspace and reads the channel
    chat->sync(doc);

    std::vector<double> idle;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        chat->sync(doc);
        idle.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::printf("bench: app.sync_idle_100k_us %.1f us\n", median(idle));

    std::vector<double> after_send;
    for (int i = 0; i < 5; ++i) {
        (void)doc::apply(doc, actions::build::send_message("c_general", message_id(200000 + i), "u_other",
                                                           1782500000 + i, "one more", std::nullopt,
                                                           std::nullopt, {}));
        auto start = Clock::now();
        chat->sync(doc);
        after_send.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("bench: app.sync_after_send_100k_ms %.1f ms\n", median(after_send));
    if (chat->messages.size() != 100005) {
        std::fprintf(stderr, "sync_bench: expected 100005 messages, read %zu\n", chat->messages.size());
        return 1;
    }
    return 0;
}
