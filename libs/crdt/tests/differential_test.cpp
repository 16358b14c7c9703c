// The same scripted scenarios on our library and on @automerge/automerge (run with Node.js),
// with fixed actor ids: the JSON views must be equal.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "crdt/document.hpp"
#include "crdt/json.hpp"
#include "test_support/skip.hpp"

namespace crdt {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// An object a step can aim at. The other implementation does not know our ids, so the path of keys
// and indexes from the root names the object there: ["a",0] is the first element of the list under
// "a".
struct Target {
    ObjId id;
    ObjType type;
    json path;
};

// Lists the start object and then, depth first, everything below it. Each child gets its own copy
// of the path with its key added, so siblings do not see each other's keys.
void collect(const Document& d, ObjId id, ObjType type, const json& path,
             std::vector<Target>& out) {
    out.push_back({id, type, path});
    auto visit = [&](const std::optional<Value>& v, json key) {
        auto o = v ? std::get_if<Object>(&*v) : nullptr;
        if (!o) return;
        json p = path;
        p.push_back(key);
        collect(d, o->id, o->type, p, out);
    };
    if (type == ObjType::Map)
        for (auto& k : d.keys(id)) visit(d.get(id, k), k);
    else if (type == ObjType::List)
        for (std::size_t i = 0; i < d.length(id); ++i) visit(d.get(id, i), i);
}

// Two lowercase digits for each byte, so an actor of 16 bytes becomes 32 characters. The third
// place in the buffer is for the terminating zero.
std::string hex(const ActorId& a) {
    std::string s;
    char buf[3];
    for (auto b : a) std::snprintf(buf, sizeof buf, "%02x", b), s += buf;
    return s;
}

// Plays random steps on our replicas and records them for the other implementation.
struct Scenario {
    std::mt19937_64 rng;
    std::vector<Document> docs;
    // Made an array from the start, because a default json value is null and a scenario without
    // steps would be written as null instead of [].
    json steps = json::array();
    std::vector<json> trace;  // every replica's view after each step, to explain a mismatch
    std::int64_t unique = 0;  // values never repeat: a put of an equal value is a no-op here

    explicit Scenario(std::uint64_t seed) : rng(seed) {
        // The bytes are not in ascending order, so an order decided by actor ids differs from the
        // order of the replica indexes.
        for (std::uint8_t b : {0x3a, 0xc1, 0x77}) docs.emplace_back(ActorId(16, b));
    }
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }

    // One pick in five gives true, one null, one a text and two a number. Texts and numbers take
    // the next count: after 6, a number is 7 or -7.
    json value() {
        switch (pick(5)) {
            case 0:
                return true;
            case 1:
                return nullptr;
            case 2:
                return "s" + std::to_string(++unique) + (pick(2) ? "\xc3\xa9\xe2\x82\xac" : "");
            default:
                return ++unique * (pick(2) ? 1 : -1);
        }
    }
    // Turns a recorded value into what our library takes. It expects only the kinds that value()
    // makes, so whatever is left at the end is an integer. Counters do not pass through here; step
    // wraps them itself.
    static Scalar scalar(const json& v) {
        if (v.is_null()) return Null{};
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_string()) return v.get<std::string>();
        return v.get<std::int64_t>();
    }
    static ObjType type_of(const std::string& t) {
        return t == "map" ? ObjType::Map : t == "list" ? ObjType::List : ObjType::Text;
    }

    // Picks an object and an operation that fits it, applies it to our replica and records it once
    // it has succeeded. A step that would have nothing to act on returns early and is not
    // recorded, so the script holds only steps that were really played.
    void step(std::size_t r) {
        Document& d = docs[r];
        std::vector<Target> targets;
        collect(d, ROOT, ObjType::Map, json::array(), targets);
        const Target& t = targets[pick(targets.size())];
        json s{{"r", r}, {"path", t.path}};
        static const char* keys[] = {"a", "b", "c", "d"};
        static const char* types[] = {"map", "list", "text"};
        bool ok = true;
        if (t.type == ObjType::Map) {
            std::string key = keys[pick(4)];
            s["key"] = key;
            auto cur = d.get(t.id, key);
            auto counter = cur && std::holds_alternative<Scalar>(*cur) &&
                           std::holds_alternative<Counter>(std::get<Scalar>(*cur));
            // A key that shows a counter draws 0 to 2 and is therefore only incremented. For other
            // keys, three picks in ten make an object, one deletes, one puts a counter and five
            // put a plain value.
            switch (pick(counter ? 3 : 10)) {
                case 0:
                case 1:
                case 2:
                    if (counter) {
                        s["op"] = "inc";
                        s["by"] = static_cast<std::int64_t>(pick(9)) + 1;
                        // The amount is read back from the recorded step, so our side plays
                        // exactly what the script says.
                        ok = d.increment(t.id, key, s["by"]).ok();
                        break;
                    }
                    s["op"] = "putobj";
                    s["t"] = types[pick(3)];
                    ok = d.put_object(t.id, key, type_of(s["t"])).ok();
                    break;
                case 3:
                    if (!cur) return;
                    s["op"] = "del";
                    ok = d.delete_key(t.id, key).ok();
                    break;
                case 4:
                    s["op"] = "counter";
                    s["v"] = static_cast<std::int64_t>(pick(5));
                    ok = d.put(t.id, key, Scalar{Counter{s["v"]}}).ok();
                    break;
                default:
                    s["op"] = "put";
                    s["v"] = value();
                    ok = d.put(t.id, key, scalar(s["v"])).ok();
            }
        } else if (t.type == ObjType::List) {
            std::size_t n = d.length(t.id);
            switch (pick(6)) {
                case 0:
                    // With no elements there is no index to pick, and pick(0) would take a
                    // remainder by zero.
                    if (!n) return;
                    s["op"] = "delat";
                    s["i"] = pick(n);
                    ok = d.delete_at(t.id, s["i"]).ok();
                    break;
                case 1:
                    if (!n) return;
                    s["op"] = "set";
                    s["i"] = pick(n);
                    s["v"] = value();
                    ok = d.set(t.id, s["i"], scalar(s["v"])).ok();
                    break;
                case 2:
                    s["op"] = "insobj";
                    s["i"] = pick(n + 1);
                    s["t"] = types[pick(3)];
                    ok = d.insert_object(t.id, s["i"], type_of(s["t"])).ok();
                    break;
                default:
                    s["op"] = "ins";
                    s["i"] = pick(std::min<std::size_t>(n + 1, 3));  // crowd the front
                    s["v"] = value();
                    ok = d.insert(t.id, s["i"], scalar(s["v"])).ok();
            }
        } else {
            std::size_t n = d.length(t.id);
            std::size_t pos = pick(n + 1);
            // Deletes up to four characters but not past the end: with n = 6 and pos = 4, del is
            // 0, 1 or 2.
            std::size_t del = n > pos ? pick(std::min<std::size_t>(n - pos, 4) + 1) : 0;
            static const char* texts[] = {"x", "hello", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac",
                                          "",  "ab"};
            std::string text = texts[pick(6)];
            if (!del && text.empty()) return;
            s["op"] = "splice";
            s["pos"] = pos;
            s["del"] = del;
            s["text"] = text;
            ok = d.splice_text(t.id, pos, del, text).ok();
        }
        // A fatal failure only returns from this method, and play carries on with its loop. The
        // test therefore asks for fatal failures itself after each scenario.
        ASSERT_TRUE(ok) << s.dump();
        record(s);
    }

    void play(int count) {
        for (int i = 0; i < count; ++i) {
            std::size_t r = pick(3);
            // Of twenty values, 0 merges, 1 to 3 commit and the other sixteen write, so a change
            // usually gathers several writes.
            std::size_t what = pick(20);
            if (what == 0) {
                // Gives one of the two other replicas and never r itself: for r = 2 the choices
                // are 0 and 1.
                std::size_t from = (r + 1 + pick(2)) % 3;
                ASSERT_TRUE(docs[r].merge(docs[from]).ok());
                record({{"op", "merge"}, {"to", r}, {"from", from}});
            } else if (what < 4) {
                docs[r].commit();
                record({{"op", "commit"}, {"r", r}});
            } else {
                step(r);
            }
        }
    }

    // Call it after the operation was applied, once per step: trace[i] is then the state after
    // steps[i], which the mismatch report relies on.
    void record(json s) {
        steps.push_back(std::move(s));
        json views = json::array();
        for (auto& d : docs) views.push_back(json::parse(to_json(d)));
        trace.push_back(std::move(views));
    }

    json script() const {
        json actors = json::array();
        for (auto& d : docs) actors.push_back(hex(d.actor()));
        return {{"actors", actors}, {"steps", steps}};
    }
};

// Runs the script on the scenarios file and returns what it printed. An empty result means that it
// could not be started or ended with an error, in which case its partial output is dropped.
std::string run_node(const fs::path& scenarios) {
    std::string cmd =
        "node '" CRDT_AUTOMERGE_SCRIPT "' '" CRDT_NODE_MODULES "' '" + scenarios.string() + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[65536];
    // Reads to the end before closing the pipe, so a long output cannot leave the child stuck on a
    // full pipe.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int status = ::pclose(p);
    if (status != 0) return {};
    return out;
}

TEST(crdt_Differential, MatchesAutomergeOnScriptedScenarios) {
    if (!fs::exists(fs::path(CRDT_NODE_MODULES) / "@automerge" / "automerge"))
        PELK_SKIP() << "the npm references are not installed (make deps)";
    // The scenarios are kept until the end, because the comparison needs their documents, steps
    // and traces after Node.js has run once for all of them.
    std::vector<Scenario> scenarios;
    json all = json::array();
    for (std::uint64_t seed = 1; seed <= 30; ++seed) {
        scenarios.emplace_back(seed);
        // The first ten seeds are short, so a mismatch among them is easier to follow; the other
        // twenty go deeper.
        scenarios.back().play(seed <= 10 ? 60 : 250);
        if (HasFatalFailure()) return;
        all.push_back(scenarios.back().script());
    }
    // The process id keeps test processes that run at the same time from sharing a file.
    fs::path file =
        fs::temp_directory_path() / ("crdt-differential-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // and closed before Node.js opens it.
    std::ofstream(file) << all.dump();
    std::string out = run_node(file);
    fs::remove(file);
    ASSERT_FALSE(out.empty()) << "node failed on the scenarios";
    json theirs = json::parse(out);
    ASSERT_EQ(theirs.size(), scenarios.size());
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        // A result is either an array with one view per replica or, when a step was refused, an
        // object with the step's index, the error and the states before it.
        if (theirs[i].is_object()) {
            // Our state before step `at` is trace[at - 1]; for step 0 there is none.
            std::size_t at = theirs[i]["step"];
            ADD_FAILURE() << "seed " << i + 1 << ": automerge refused step " << at << " "
                          << scenarios[i].steps[at].dump() << ": " << theirs[i]["error"].dump()
                          << "\ntheirs before it: " << theirs[i]["states"].dump()
                          << "\nours before it:   "
                          << (at ? scenarios[i].trace[at - 1].dump() : "[]")
                          << "\nsteps: " << scenarios[i].steps.dump();
            continue;
        }
        for (std::size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE("seed " + std::to_string(i + 1) + " replica " + std::to_string(r));
            // Both sides are compared as parsed JSON, so spacing and the order of keys in the text
            // do not count.
            json ours = json::parse(to_json(scenarios[i].docs[r]));
            EXPECT_EQ(ours, theirs[i][r])
                << "ours:   " << ours.dump() << "\ntheirs: " << theirs[i][r].dump();
        }
    }
}

}  // namespace
}  // namespace crdt
