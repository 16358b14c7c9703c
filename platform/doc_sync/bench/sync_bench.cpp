// Document sync between two services on loopback: a live change, catching up after 10,000
// changes, and the bytes each change costs on the wire.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "doc_sync/service.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One simulated device: a directory with its document store and sync service. The service is
// declared last and so destroyed first, while the store it was turned against still exists.
struct Runtime {
    fs::path dir;
    std::unique_ptr<pelk_ui::persist::DocStore> store;
    std::unique_ptr<doc_sync::SyncService> sync;

    explicit Runtime(fs::path d) : dir(std::move(d)) {
        fs::create_directories(dir);
        open();
        start();
    }
    void open() {
        store = std::move(pelk_ui::persist::open_migrating({}, {}, dir / "workspace.doc")).value();
    }
    // Also called again after sync was reset. The directory and key file are the same, so the
    // device comes back under the same identity.
    void start() {
        doc_sync::SyncOptions o;
        o.data_dir = dir;
        o.key_file = dir / "device-key";
        o.endpoint.bind_address = "127.0.0.1";
        o.endpoint.advertise_loopback_only = true;
        // Shorter than the 500 ms default, to keep reconnect waits small in the timings.
        o.first_redial = std::chrono::milliseconds(20);
        auto s = doc_sync::SyncService::start(o);
        if (!s.ok()) {
            std::fprintf(stderr, "%s\n", s.message().c_str());
            std::exit(1);
        }
        sync = std::move(s).value();
    }
    void turn() { sync->turn(store->doc(), store.get()); }
};

// Drives both devices from this one thread, as turn() must run on the thread that owns the
// document. Returns false if done() does not hold within 120 seconds. The 200 µs sleep between
// rounds limits how finely the callers can time an event.
bool pump(Runtime& a, Runtime& b, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end) {
        a.turn();
        b.turn();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
    fs::path root = fs::temp_directory_path() / ("doc-sync-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    {
        Runtime a(root / "a"), b(root / "b");
        std::string answer;
        // The callback runs inside b.turn(), so answer stays empty until the pump below has
        // carried the pairing through.
        b.sync->join(a.sync->invite(), [&](std::string s) { answer = std::move(s); });
        if (!pump(a, b, [&] { return !answer.empty(); }) || answer != "ok") {
            std::fprintf(stderr, "pairing failed: %s\n", answer.c_str());
            return 1;
        }
        auto& da = a.store->doc();
        auto& db = b.store->doc();
        std::vector<double> live;
        for (int i = 0; i < 41; ++i) {
            std::string key = "live" + std::to_string(i);
            // Taken before the put, so a sample covers the local write and commit as well as
            // delivery and merging on the other side.
            auto t0 = Clock::now();
            (void)da.put(crdt::ROOT, key, std::string("a message of ordinary length, sent live"));
            da.commit();
            if (!pump(a, b, [&] { return db.get(crdt::ROOT, key).has_value(); })) return 1;
            live.push_back(ms(Clock::now() - t0));
        }
        std::sort(live.begin(), live.end());
        // With 41 sorted samples, index 20 is the exact median, which a single slow round does not
        // shift.
        std::printf("bench: sync.live_change_ms %.2f ms\n", live[live.size() / 2]);

        pump(a, b, [&] { return da.heads() == db.heads() && a.sync->in_sync_with_all(da); });
        b.sync.reset();
        // a is passed twice because b.sync is null now and b.turn() would dereference it. Waiting
        // for the disconnect makes the following changes pile up offline.
        pump(a, a, [&] { return !a.sync->peers()[0].connected; });
        for (int i = 0; i < 10000; ++i) {
            (void)da.put(crdt::ROOT, "m" + std::to_string(i),
                         std::string("a message of ordinary length, written offline"));
            da.commit();
        }
        a.turn();
        // Baseline for the bytes per message, so that pairing and the live changes are not
        // counted.
        auto bytes_before = a.sync->stats().bytes_sent;
        // Starts before b.start(), so the figure includes bringing up the service and
        // reconnecting, not just the transfer.
        auto t0 = Clock::now();
        b.start();
        if (!pump(a, b, [&] { return da.heads() == db.heads(); })) return 1;
        std::printf("bench: sync.catch_up_10k_ms %.1f ms\n", ms(Clock::now() - t0));
        std::printf("bench: sync.bytes_per_message %.1f bytes\n",
                    double(a.sync->stats().bytes_sent - bytes_before) / 10000.0);
    }
    // The block above has ended, so both stores and services are gone before their directories are
    // deleted.
    fs::remove_all(root);
    return 0;
}
