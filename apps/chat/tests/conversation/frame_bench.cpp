// Prints "bench: <name> <value> <unit>" lines for whole window frames (sync, layout and paint at
// 1280 by 800 through the headless host) of a busy channel:
//   views.frame_busy_ms  200 messages with mentions, reactions and threads, scrolled a little
//                        every frame, so the visible rows change while the caches are warm;
//   views.frame_100k_ms  the same 200 messages at the end of a channel of 100,000;
//   views.frame_idle_ms  the 200-message channel with nothing changed between frames.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/bench_history.hpp"
#include "../support/chat_app_fixture.hpp"
#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/apply.hpp"
#include "doc/seed.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/testing.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kChannel = "c_general";

using bench::median;
using bench::message_id;

// Old history, as a long-lived channel holds it.
void fill_plain(crdt::Document& doc, int count) {
    bench::fill_history(doc, kChannel, count, "u_bench", "u_ada", 1782000000);
}

// The 200 newest messages: mentions everywhere, reactions on every third, two replies on
// every tenth, authors changing every few messages.
void fill_busy(crdt::Document& doc, int first) {
    const char* authors[] = {"u_bench", "u_ada", "u_bob", "u_cyd"};
    for (int i = 0; i < 200; ++i) {
        int n = first + i;
        std::string text = "Thanks @Ada, the numbers for item " + std::to_string(i) +
                           " look right; @Bob please check the second table before we ship it.";
        std::vector<model::Mention> mentions = {
            {"u_ada", static_cast<std::uint64_t>(text.find("@Ada")), 4, false},
            {"u_bob", static_cast<std::uint64_t>(text.find("@Bob")), 4, false}};
        std::int64_t ts = 1782470000 + 40 * i;
        (void)doc::apply(
            doc, actions::build::send_message(kChannel, message_id(n), authors[(i / 3) % 4], ts,
                                              text, std::nullopt, std::nullopt, mentions));
        if (i % 3 == 0) {
            (void)doc::apply(doc,
                             actions::build::add_reaction(kChannel, message_id(n), "👍", "u_bench"));
            (void)doc::apply(doc,
                             actions::build::add_reaction(kChannel, message_id(n), "🎉", "u_ada"));
        }
        if (i % 10 == 0) {
            for (int r = 0; r < 2; ++r) {
                (void)doc::apply(
                    doc, actions::build::send_message(kChannel, message_id(n + 500000 + r * 1000),
                                                      authors[(r + 1) % 4], ts + 5 + r, "A reply",
                                                      message_id(n), std::nullopt, {}));
            }
        }
    }
}

std::unique_ptr<pelk_ui::testing::TestHost> make_host(int history) {
    auto chat = chat_test::normal_app({"u_bench", "Bench", "BE", 0});
    auto host = std::make_unique<pelk_ui::testing::TestHost>(std::move(chat));
    crdt::Document& doc = host->doc();
    doc::seed_minimal(doc, "u_bench", "Bench", "BE");
    doc::upsert_person(doc, "u_ada", "Ada Lovelace", "AL", 1, doc::PresenceStatus::Online);
    doc::upsert_person(doc, "u_bob", "Bob Stone", "BS", 2, doc::PresenceStatus::Idle);
    doc::upsert_person(doc, "u_cyd", "Cyd Park", "CP", 5, doc::PresenceStatus::Offline);
    if (history > 0) fill_plain(doc, history);
    fill_busy(doc, history);
    doc.commit();
    for (int i = 0; i < 3; ++i) {
        if (!host->frame()) return nullptr;
    }
    // A long channel is read a piece a frame.
    for (int i = 0; i < 1000 && host->root_as<app::ChatApp>().lists_partial(); ++i) {
        if (!host->frame()) return nullptr;
    }
    return host;
}

// Median milliseconds of a frame; `scroll` moves the conversation between frames.
double time_frames(pelk_ui::testing::TestHost& host, int count, bool scroll) {
    auto& chat = host.root_as<app::ChatApp>();
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        if (scroll) {
            chat.stick_to_latest = false;
            chat.conversation_scroll = 40.0 * (i % 30);
        }
        host.advance(std::chrono::milliseconds(16));
        auto start = Clock::now();
        if (!host.frame()) return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(times);
}

}  // namespace

int main() {
    auto busy = make_host(0);
    auto large = make_host(100000 - 200);
    if (!busy || !large) {
        std::fprintf(stderr, "frame_bench: a frame failed\n");
        return 1;
    }
    if (busy->root_as<app::ChatApp>().messages.size() != 240 ||
        large->root_as<app::ChatApp>().messages.size() != 100040) {
        std::fprintf(stderr, "frame_bench: the channels were not read as built\n");
        return 1;
    }
    // Without reaction chips among the regions the conversation was not drawn, and the
    // figures would mean nothing.
    const auto& regions = busy->root_as<app::ChatApp>().hit_regions;
    if (std::none_of(regions.begin(), regions.end(), [](const app::HitRegion& region) {
            return std::holds_alternative<app::target::Reaction>(region.target);
        })) {
        std::fprintf(stderr, "frame_bench: the frame drew no conversation\n");
        return 1;
    }
    double busy_ms = time_frames(*busy, 120, true);
    double large_ms = time_frames(*large, 120, true);
    double idle_ms = time_frames(*busy, 120, false);
    // A keystroke in the composer of the large channel and the frame that shows it.
    std::vector<double> typed;
    for (int i = 0; i < 60; ++i) {
        large->advance(std::chrono::milliseconds(16));
        auto start = Clock::now();
        large->type_text("a");
        if (!large->frame()) return 1;
        typed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("bench: views.frame_busy_ms %.2f ms\n", busy_ms);
    std::printf("bench: views.frame_100k_ms %.2f ms\n", large_ms);
    std::printf("bench: views.frame_idle_ms %.2f ms\n", idle_ms);
    std::printf("bench: views.frame_after_keystroke_100k_ms %.2f ms\n", median(typed));
    return 0;
}
