// The chat's workload on our CRDT and on three npm references (run with Node.js): building
// messages, saving, loading, reading back, splicing a Text and merging concurrent writes.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "crdt/document.hpp"

namespace {

using namespace crdt;
using nlohmann::json;
namespace fs = std::filesystem;

// One input row. The same rows build our documents and, written as JSON, go to the references.
struct Message {
    std::string id, author, parent, text;
    std::int64_t ts;
    bool edited;
};

// The generator is seeded, so calls with the same count and seed within the program give the same
// messages, and repeated rounds measure equal work.
std::vector<Message> make_messages(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    static const char* words[] = {"the",    "call",  "is",    "at",     "noon",   "see",    "you",
                                  "there",  "ship",  "it",    "review", "please", "thanks", "build",
                                  "broke",  "again", "fixed", "now",    "lunch",  "later",  "ok",
                                  "sounds", "good",  "merge", "done",   "why",    "not"};
    static const char* authors[] = {"u_me", "u_ada", "u_lin", "u_sam", "u_kim", "u_bot"};
    std::vector<Message> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Message m;
        char hex[40];
        std::snprintf(hex, sizeof hex, "m_%016llx%016llx", static_cast<unsigned long long>(rng()),
                      static_cast<unsigned long long>(rng()));
        m.id = hex;
        m.author = authors[rng() % 6];
        // About one message in ten answers an earlier one. The test of i comes first because the
        // modulo by i would divide by zero for the first message.
        m.parent = (i > 0 && rng() % 10 == 0) ? out[rng() % i].id : "";
        // Whole words are added until 36 bytes are reached. The longest word has six letters, so a
        // text ends up between 36 and 42 bytes (35, a space and 6 more).
        while (m.text.size() < 36) {
            if (!m.text.empty()) m.text += ' ';
            m.text += words[rng() % 27];
        }
        m.ts = 1700000000 + static_cast<std::int64_t>(i) * 7;
        m.edited = i % 13 == 0;
        out.push_back(std::move(m));
    }
    return out;
}

// Wall time of one call in milliseconds. Whatever f produces must leave through its captures, and
// results declared outside the lambda are destroyed after the clock has stopped.
template <typename F>
double ms(F&& f) {
    auto t = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The list gets a commit of its own and each message another, so n messages make n + 1 commits.
// That is the opposite extreme to seeded_history, which commits once.
Document build(const std::vector<Message>& msgs) {
    Document d(ActorId(16, 1));
    auto list = *d.put_object(ROOT, "messages", ObjType::List);
    d.commit();
    for (auto& m : msgs) {
        // Inserting at the current length appends, so the list keeps the order of `msgs`.
        auto map = *d.insert_object(list, d.length(list), ObjType::Map);
        (void)d.put(map, "id", Scalar{m.id});
        (void)d.put(map, "author", Scalar{m.author});
        (void)d.put(map, "ts", Scalar{m.ts});
        (void)d.put(map, "parent", Scalar{m.parent});
        (void)d.put(map, "edited", Scalar{m.edited});
        // The text is an object of its own, created empty and then filled by a single splice.
        auto text = *d.put_object(map, "text", ObjType::Text);
        (void)d.splice_text(text, 0, 0, m.text);
        (void)d.put_object(map, "reactions", ObjType::List);
        (void)d.put_object(map, "mentions", ObjType::List);
        (void)d.put_object(map, "history", ObjType::List);
        d.commit(m.ts);
    }
    return d;
}

// What reading back yields for one message. The three lists are reduced to their lengths.
struct Record {
    std::string id, author, parent, text;
    std::int64_t ts = 0;
    bool edited = false;
    std::size_t reactions = 0, mentions = 0, history = 0;
};

// A missing key, an object or a scalar of another type all give an empty string. The pointers
// reach into `v`, so the text is copied out before it goes.
std::string get_str(const Document& d, ObjId o, std::string_view k) {
    auto v = d.get(o, k);
    auto s = v ? std::get_if<Scalar>(&*v) : nullptr;
    auto t = s ? std::get_if<std::string>(s) : nullptr;
    return t ? *t : std::string();
}

// A missing key or a plain scalar gives the id {~0ull, 0} instead of an error, and callers hand it
// on to the next lookup without a check.
ObjId get_obj(const Document& d, ObjId o, std::string_view k) {
    auto v = d.get(o, k);
    auto x = v ? std::get_if<Object>(&*v) : nullptr;
    return x ? x->id : ObjId{~0ull, 0};
}

// Fetches each message by index and each field by key, so the time covers lookups as well as
// copying out the strings. Elements must be objects, as build makes them; std::get throws on
// anything else.
std::vector<Record> read_all(const Document& d) {
    std::vector<Record> out;
    ObjId list = get_obj(d, ROOT, "messages");
    std::size_t n = d.length(list);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto v = d.get(list, i);
        auto m = std::get<Object>(*v).id;
        Record r;
        r.id = get_str(d, m, "id");
        r.author = get_str(d, m, "author");
        r.parent = get_str(d, m, "parent");
        if (auto ts = d.get(m, "ts")) r.ts = std::get<std::int64_t>(std::get<Scalar>(*ts));
        if (auto e = d.get(m, "edited")) r.edited = std::get<bool>(std::get<Scalar>(*e));
        r.text = d.text(get_obj(d, m, "text")).value_or("");
        r.reactions = d.length(get_obj(d, m, "reactions"));
        r.mentions = d.length(get_obj(d, m, "mentions"));
        r.history = d.length(get_obj(d, m, "history"));
        out.push_back(std::move(r));
    }
    return out;
}

// Input shared by our runs and the references, so that both do the same operations.
struct Workload {
    std::vector<Message> messages;
    std::string splice_base;
    std::vector<std::size_t> splice_positions;
    std::size_t merge_keys = 500, merge_writes = 10000;
};

Workload make_workload() {
    Workload w;
    w.messages = make_messages(5000, 42);
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i < 5000; ++i) w.splice_base += static_cast<char>('a' + rng() % 26);
    // The text has 5000 + k characters before insertion k, and the modulo adds one so that its end
    // is a possible position: the first draw lies in 0 to 5000.
    for (std::size_t k = 0; k < 10000; ++k) w.splice_positions.push_back(rng() % (5000 + k + 1));
    return w;
}

using Row = std::map<std::string, double>;

// One pass over all measurements. The keys of the row are the names main looks up when it prints,
// so they have to match.
Row run_ours(const Workload& w) {
    Row r;
    Document doc;
    r["build"] = ms([&] { doc = build(w.messages); });
    Bytes bytes;
    r["save"] = ms([&] { bytes = doc.save(); });
    r["save_bytes"] = static_cast<double>(bytes.size());
    Document loaded;
    r["load"] = ms([&] { loaded = std::move(Document::load(bytes).value()); });
    std::vector<Record> records;
    r["read"] = ms([&] { records = read_all(loaded); });
    // Checked outside the timed part. The sizes are compared first, so back() is not reached on an
    // empty result.
    if (records.size() != w.messages.size() || records.back().text != w.messages.back().text)
        std::fprintf(stderr, "crdt_bench: read back the wrong content\n");

    // The 5000 starting characters are put in and committed before the clock starts; what is timed
    // is 10000 insertions of one character, each with its own commit.
    Document t(ActorId(16, 2));
    auto text = *t.put_object(ROOT, "t", ObjType::Text);
    (void)t.splice_text(text, 0, 0, w.splice_base);
    t.commit();
    r["splice"] = ms([&] {
        for (auto p : w.splice_positions) {
            (void)t.splice_text(text, p, 0, "x");
            t.commit();
        }
    });

    // Both forks come from the document that holds the map, so the id `map` names the same object
    // in each and their writes collide there.
    Document base(ActorId(16, 3));
    auto map = *base.put_object(ROOT, "m", ObjType::Map);
    Document a = base.fork(ActorId(16, 4)), b = base.fork(ActorId(16, 5));
    // 7 and 500 share no factor, so both sides write all 500 keys 20 times, in different orders:
    // at i = 1 one writes k1 and the other k7. Every key thus has concurrent writes to settle.
    for (std::size_t i = 0; i < w.merge_writes; ++i) {
        (void)a.put(map, "k" + std::to_string(i % w.merge_keys),
                    Scalar{static_cast<std::int64_t>(i)});
        a.commit();
        (void)b.put(map, "k" + std::to_string((i * 7) % w.merge_keys),
                    Scalar{-static_cast<std::int64_t>(i)});
        b.commit();
    }
    r["merge"] = ms([&] { (void)a.merge(b); });
    // Both sides used the same 500 keys, so the merged map must have exactly that many.
    if (a.length(map) != w.merge_keys) std::fprintf(stderr, "crdt_bench: merge lost keys\n");
    return r;
}

// Runs one reference and reads its output as pairs of a name and a number. Gives nullopt if the
// process cannot start, exits with an error or reports too little.
std::optional<Row> run_reference(const std::string& lib, const fs::path& workload) {
    std::string cmd =
        "node '" CRDT_BENCH_SCRIPT "' '" CRDT_NODE_MODULES "' '" + workload.string() + "' " + lib;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    Row r;
    // The scan width of 63 leaves room for the terminating null.
    char name[64];
    double v;
    while (std::fscanf(p, "%63s %lf", name, &v) == 2) r[name] = v;
    // pclose comes first so that the child is waited for even when rows are missing. Seven rows
    // are the six timings and save_bytes.
    if (::pclose(p) != 0 || r.size() < 7) return std::nullopt;
    return r;
}

// Flushed at once, so that a result shows during a long run even when stdout is a pipe.
void line(const std::string& name, double v, const char* unit) {
    std::printf("bench: crdt.%s %.3f %s\n", name.c_str(), v, unit);
    std::fflush(stdout);
}

// The 100k rows, the best of two runs: build, save, bytes, load, read.
int run_large() {
    auto big = make_messages(100000, 4242);
    // Larger than any real time, so the first round replaces it.
    double b = 1e300, s = 1e300, l = 1e300, r = 1e300;
    std::size_t saved_bytes = 0;
    for (int round = 0; round < 2; ++round) {
        Document doc;
        b = std::min(b, ms([&] { doc = build(big); }));
        Bytes bytes;
        s = std::min(s, ms([&] { bytes = doc.save(); }));
        saved_bytes = bytes.size();
        Document loaded;
        l = std::min(l, ms([&] { loaded = std::move(Document::load(bytes).value()); }));
        std::size_t n = 0;
        r = std::min(r, ms([&] { n = read_all(loaded).size(); }));
        // Leaves before anything is printed, so the parent's scan comes up short and it reports
        // the failure.
        if (n != big.size()) return 1;
    }
    // The order is a contract with the scan in main: build, save, bytes, load, read.
    std::printf("%f %f %zu %f %f\n", b, s, saved_bytes, l, r);
    return 0;
}

// A long history as the chat's seed writes it: 100,000 plain messages in one change.
Bytes seeded_history(std::size_t n) {
    // Here "messages" is a map from a channel name to a list, unlike the plain list of build, so
    // readers have one more level to go through.
    Document d(ActorId(16, 1));
    auto messages = *d.put_object(ROOT, "messages", ObjType::Map);
    auto list = *d.put_object(messages, "c_general", ObjType::List);
    for (std::size_t i = 0; i < n; ++i) {
        auto m = *d.insert_object(list, d.length(list), ObjType::Map);
        char id[40];
        // Padded to 32 digits, which makes ids of 34 characters like those of make_messages and
        // keeps the memory figures comparable.
        std::snprintf(id, sizeof id, "m_%032zx", i);
        (void)d.put(m, "id", Scalar{std::string(id)});
        (void)d.put(m, "author", Scalar{std::string(i % 3 ? "u_other" : "u_bench")});
        (void)d.put(m, "ts", Scalar{static_cast<std::int64_t>(1782400000 + i)});
        (void)d.put(m, "parent", Scalar{std::string()});
        auto t = *d.put_object(m, "text", ObjType::Text);
        (void)d.splice_text(t, 0, 0,
                            "A message of ordinary length, about as long as most chat lines are.");
    }
    d.commit(1782400000);
    return d.save();
}

// Heap bytes per message held by a document of 100,000 messages, built and loaded; by the
// seeded history loaded; and by the texts read out of it, as a reader keeps them.
int run_memory() {
    // Created before the first heap reading, so the input itself is not counted.
    auto big = make_messages(100000, 4242);
    // Large blocks are mapped on their own and counted apart from the arena's.
    auto heap = [] {
        // Bytes in use, so memory that was freed but is still held by the allocator does not
        // count.
        auto m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    double before = heap();
    Document doc = build(big);
    double built = (heap() - before) / static_cast<double>(big.size());
    Bytes bytes = doc.save();
    // The built document is dropped before the next baseline. `bytes` stays alive across both
    // readings and cancels out.
    doc = Document();
    double before_load = heap();
    Document loaded = std::move(Document::load(bytes).value());
    double load = (heap() - before_load) / static_cast<double>(big.size());
    loaded = Document();
    // The old buffer is replaced before the baseline is taken, again so that only the loaded
    // document shows up in the difference.
    bytes = seeded_history(100000);
    double before_history = heap();
    Document history = std::move(Document::load(bytes).value());
    double history_load = (heap() - before_history) / 100000.0;
    auto list = get_obj(history, get_obj(history, ROOT, "messages"), "c_general");
    std::vector<std::string> texts;
    // Reserved ahead of the baseline, so the vector's own array is left out. The difference holds
    // the heap blocks of the strings, plus anything the document itself gains by being read.
    texts.reserve(history.length(list));
    double before_texts = heap();
    for (auto& m : history.list_objects(list))
        texts.push_back(history.text(get_obj(history, m->id, "text")).value_or(""));
    double texts_kept = (heap() - before_texts) / static_cast<double>(texts.size());
    std::printf("%f %f %f %f\n", built, load, history_load, texts_kept);
    return 0;
}

// The resident set in kilobytes: "VmRSS" (now) or "VmHWM" (the peak since the last reset).
double status_kb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    // The extra one steps over the character after the field name; atof then skips blanks and
    // stops at the unit. A field that is not found gives 0.
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field) + 1);
    return 0;
}

// Loading the chat's document at 100,000 messages, one change each, as the window does at
// start: the best time of three loads, and what the loaded document keeps resident (and the
// peak on the way), measured from a process that has freed everything else.
int run_load() {
    // Declared outside the block so that it alone outlives it: the messages and the built document
    // are gone before any measurement.
    Bytes bytes;
    {
        auto big = make_messages(100000, 4242);
        bytes = build(big).save();
    }
    double best = 1e300;
    // `loaded` dies at the end of each round, so no two loaded documents exist at once.
    for (int round = 0; round < 3; ++round) {
        Document loaded;
        best = std::min(best, ms([&] { loaded = std::move(Document::load(bytes).value()); }));
    }
    // Hands free pages back to the system. Otherwise the next load would reuse pages that are
    // already resident, and the growth would look too small.
    malloc_trim(0);
    double before = status_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    // A further load, untimed, made for the memory figures. It must stay alive until the resident
    // size has been read.
    Document loaded = std::move(Document::load(bytes).value());
    double after = status_kb("VmRSS:");
    double peak = status_kb("VmHWM:");
    if (loaded.length(get_obj(loaded, ROOT, "messages")) != 100000) return 1;
    std::printf("%f %f %f\n", best, (after - before) / 1024, (peak - before) / 1024);
    return 0;
}

}  // namespace

// With one of the three flags the program is a child that prints bare numbers for its parent;
// without a flag it runs everything and starts those children itself.
int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--large") return run_large();
    if (argc == 2 && std::string(argv[1]) == "--memory") return run_memory();
    if (argc == 2 && std::string(argv[1]) == "--load") return run_load();
    Workload w = make_workload();
    // The best of three runs per row, as for the references: the machine may be busy.
    Row ours = run_ours(w);
    // The minimum is taken row by row, so the printed times may come from different rounds.
    for (int round = 1; round < 3; ++round)
        for (auto& [k, v] : run_ours(w)) ours[k] = std::min(ours[k], v);

    std::map<std::string, Row> refs;
    // CRDT_BENCH_REFERENCES=0 measures ours alone (the references take a minute).
    const char* want_refs = std::getenv("CRDT_BENCH_REFERENCES");
    bool with_refs = !want_refs || std::string(want_refs) != "0";
    // One package stands for the whole set here; a single missing one shows up later as a failed
    // reference.
    if (with_refs && fs::exists(fs::path(CRDT_NODE_MODULES) / "yjs")) {
        json j;
        j["messages"] = json::array();
        for (auto& m : w.messages)
            j["messages"].push_back({{"id", m.id},
                                     {"author", m.author},
                                     {"ts", m.ts},
                                     {"parent", m.parent},
                                     {"edited", m.edited},
                                     {"text", m.text}});
        j["splice_base"] = w.splice_base;
        j["splice_positions"] = w.splice_positions;
        j["merge_keys"] = w.merge_keys;
        j["merge_writes"] = w.merge_writes;
        // The process id keeps two benchmarks running at once from sharing the file.
        fs::path file =
            fs::temp_directory_path() / ("crdt-bench-" + std::to_string(::getpid()) + ".json");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a reference opens it.
        std::ofstream(file) << j.dump();
        // A reference that fails is reported and left out of `refs`, and the others still run.
        for (const char* lib : {"automerge", "loro", "yjs"}) {
            if (auto r = run_reference(lib, file))
                refs[lib] = *r;
            else
                std::fprintf(stderr, "crdt_bench: the %s reference failed\n", lib);
        }
        fs::remove(file);
    } else if (with_refs) {
        std::fprintf(stderr, "crdt_bench: npm references not installed (make deps); ours only\n");
    }

    for (const char* row : {"build", "save", "load", "splice", "read", "merge"}) {
        line(std::string(row) + ".ours", ours[row], "ms");
        // Zero means that no reference has been seen yet; if it stays so, no ratio is printed.
        double fastest = 0;
        for (auto& [lib, r] : refs) {
            line(std::string(row) + "." + lib, r[row], "ms");
            if (fastest == 0 || r[row] < fastest) fastest = r[row];
        }
        // Above 1 means ours is faster: 20 ms for the best reference against our 10 ms gives 2.
        if (fastest > 0) line(std::string(row) + ".ratio", fastest / ours[row], "x");
    }
    line("save_bytes.ours", ours["save_bytes"], "bytes");
    double smallest = 0;
    for (auto& [lib, r] : refs) {
        line("save_bytes." + lib, r["save_bytes"], "bytes");
        if (smallest == 0 || r["save_bytes"] < smallest) smallest = r["save_bytes"];
    }
    // The other way up from the time ratios: ours is the numerator, so below 1 means our file is
    // smaller.
    if (smallest > 0) line("save.bytes_ratio", ours["save_bytes"] / smallest, "x");

    // Ours alone at the chat's scale, in a fresh process so that the heap left by the runs
    // above does not weigh on it.
    double b = 0, s = 0, l = 0, r = 0, saved_bytes = 0;
    // The link leads to the running binary whatever argv[0] or the working directory is.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    if (FILE* p = ::popen(("'" + self + "' --large").c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf %lf %lf %lf", &b, &s, &saved_bytes, &l, &r) != 5)
            std::fprintf(stderr, "crdt_bench: the 100k run failed\n");
        ::pclose(p);
    }
    // These lines appear even after a failed run, with zero for each number that was not read.
    line("build_100k.ours", b, "ms");
    line("save_100k.ours", s, "ms");
    line("save_100k_bytes.ours", saved_bytes, "bytes");
    line("load_100k.ours", l, "ms");
    line("read_100k.ours", r, "ms");
    // Cost per message at 100k against 5k: 1.0 means it scales linearly.
    line("build_100k.per_message_ratio", (b / 100000) / (ours["build"] / 5000), "x");
    // Example: 200 ms for 100000 messages is 0.002 ms each, and 8 ms for 5000 is 0.0016 ms each,
    // which gives 1.25.
    line("load_100k.per_message_ratio", (l / 100000) / (ours["load"] / 5000), "x");
    line("read_100k.per_message_ratio", (r / 100000) / (ours["read"] / 5000), "x");

    double built = 0, loaded = 0, history = 0, texts = 0;
    // Another fresh process, so the heap readings start without the leftovers of the timed runs.
    if (FILE* p = ::popen(("'" + self + "' --memory").c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf %lf %lf", &built, &loaded, &history, &texts) != 4)
            std::fprintf(stderr, "crdt_bench: the memory run failed\n");
        ::pclose(p);
    }
    std::printf("bench: crdt.memory_per_message_bytes %.0f B\n", built);
    std::printf("bench: crdt.memory_per_message_loaded_bytes %.0f B\n", loaded);
    std::printf("bench: crdt.memory_per_message_seeded_history_bytes %.0f B\n", history);
    std::printf("bench: crdt.text_read_kept_per_message_bytes %.0f B\n", texts);

    double load_ms = 0, load_mb = 0, peak_mb = 0;
    if (FILE* p = ::popen(("'" + self + "' --load").c_str(), "r")) {
        // Same order as run_load prints: best time, resident growth, peak growth.
        if (std::fscanf(p, "%lf %lf %lf", &load_ms, &load_mb, &peak_mb) != 3)
            std::fprintf(stderr, "crdt_bench: the load run failed\n");
        ::pclose(p);
    }
    line("load_100k_ms", load_ms, "ms");
    line("load_100k_mb", load_mb, "MB");
    line("load_100k_peak_mb", peak_mb, "MB");
    return 0;
}
