// Prints "bench: <name> <value> <unit>" lines for the document layer's hot paths.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "doc/apply.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using model::ChatAction;

// Keeps fractions of a microsecond; callers divide by 1000 for milliseconds. The steady clock
// cannot jump when the system time is changed.
double since_us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Author, time and text are fixed, so samples differ only in the channel and the message id.
ChatAction send(const std::string& channel, const std::string& id) {
    ChatAction::SendMessage a;
    a.channel = channel;
    a.id = id;
    a.author = "u_bench";
    a.ts = 1782471840;
    a.text = "A message of ordinary length, about as long as most chat lines are.";
    return ChatAction{a};
}

// Goes through insert_message rather than apply, and commits once at the end so that the whole
// history is one change. Ids are the channel name plus "_m0", "_m1" and so on, which cannot
// collide with the "m_new_" ids sent later.
void fill(crdt::Document& doc, const std::string& channel, int count) {
    doc::put_channel(doc, channel, "ws", "", channel, "", model::ChannelKind::Text, 0);
    doc::NewMessage message;
    message.author = "u_bench";
    message.text = "A message of ordinary length, about as long as most chat lines are.";
    for (int i = 0; i < count; ++i)
        doc::insert_message(doc, channel, channel + "_m" + std::to_string(i), message);
    doc.commit();
}

// The same messages written straight through the access layer: many channels fill fast.
void fill_raw(crdt::Document& doc, const std::string& channel, int count) {
    // Writes no more than an id, an empty parent and a text. The empty parent makes each message
    // top-level, so it counts as unread. Nothing is committed here: the caller commits once after
    // filling its channels.
    doc::put_channel(doc, channel, "ws", "", channel, "", model::ChannelKind::Text, 0);
    doc::ObjId list = doc::ensure_list(doc, doc::ensure_map(doc, doc::ROOT, "messages"), channel);
    for (int i = 0; i < count; ++i) {
        doc::ObjId m = doc::append_map(doc, list, "bench");
        doc::put_string(doc, m, "id", channel + "_m" + std::to_string(i));
        doc::put_string(doc, m, "parent", "");
        doc::splice(doc, doc::put_new_text(doc, m, "text", "bench"), 0, 0, "hello");
    }
}

// Median of `runs` sends, each into the channel as it stands. (The first write after a huge
// commit pays for the document library's own reindexing; the median leaves that out.)
double send_cost_us(crdt::Document& doc, const std::string& channel, int runs) {
    std::vector<double> costs;
    for (int i = 0; i < runs; ++i) {
        // Only apply lies between the two clock readings; the commit comes after the sample is
        // stored, so its cost is left out.
        auto start = Clock::now();
        (void)doc::apply(doc, send(channel, "m_new_" + std::to_string(i)));
        costs.push_back(since_us(start));
        doc.commit();
    }
    // With 51 runs the result is element 25 of the sorted costs, the exact middle. At least one
    // run is needed, since an empty list has no middle element.
    std::sort(costs.begin(), costs.end());
    return costs[costs.size() / 2];
}

}  // namespace

// Returns nonzero when a read gives fewer messages than were written or the unread totals are off,
// so a wrong result is not reported as a fast one.
int main() {
    crdt::Document small;
    fill(small, "c_small", 100);
    (void)doc::message_id_exists(small, "warm");
    // The id lookup just before this has already filled the lookup cache, so the samples measure
    // sends and not its first build.
    double small_us = send_cost_us(small, "c_small", 51);

    crdt::Document big;
    fill(big, "c_big", 100'000);
    (void)doc::message_id_exists(big, "warm");
    // The same 51 sends into a channel a thousand times longer; comparing the two figures shows
    // whether the cost of a send grows with the channel.
    double big_us = send_cost_us(big, "c_big", 51);
    std::printf("bench: doc.send_message_100_us %.1f us\n", small_us);
    std::printf("bench: doc.send_message_100k_us %.1f us\n", big_us);

    auto start = Clock::now();
    auto messages = doc::read_messages(big, "c_big");
    std::printf("bench: doc.read_messages_100k_ms %.1f ms\n", since_us(start) / 1000.0);
    // The channel holds the 100,000 filled messages plus those just sent, hence a lower bound and
    // not an exact count.
    if (messages.size() < 100'000) return 1;

    crdt::Document many;
    for (int c = 0; c < 1000; ++c) fill_raw(many, "c_" + std::to_string(c), 100);
    many.commit();
    // No read mark is ever set for u_me, so each channel gives its full 100 top-level messages and
    // the total is 1000 * 100 = 100,000.
    auto count_all = [&] {
        std::uint64_t total = 0;
        for (int c = 0; c < 1000; ++c)
            total += doc::unread_count(many, "c_" + std::to_string(c), "u_me");
        return total;
    };
    // A save and load gives a document that has not been queried yet, so the first counting pass
    // over it is the cold case. Loading itself is not timed.
    auto bytes = many.save();
    auto loaded = crdt::Document::load(bytes);
    if (!loaded.ok()) return 1;
    start = Clock::now();
    std::uint64_t cold_total = 0;
    for (int c = 0; c < 1000; ++c)
        cold_total += doc::unread_count(*loaded, "c_" + std::to_string(c), "u_me");
    double cold_ms = since_us(start) / 1000.0;
    (void)count_all();
    // An untimed pass has just run over the same document, so this one measures counts that are
    // already cached.
    start = Clock::now();
    std::uint64_t total = count_all();
    double warm_ms = since_us(start) / 1000.0;
    std::printf("bench: doc.unread_1000_channels_ms %.2f ms\n", warm_ms);
    std::printf("bench: doc.unread_1000_channels_first_ms %.1f ms\n", cold_ms);
    return total == 100'000 && cold_total == 100'000 ? 0 : 1;
}
