// Replicas that write concurrently and exchange changes in any order, with duplicates and
// delays, end with the same content and the same heads.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "crdt/document.hpp"
#include "crdt/json.hpp"

namespace crdt {
namespace {

// An object a random write can aim at: its id for the calls and its type to choose which calls fit
// it.
struct Found {
    ObjId id;
    ObjType type;
};

// Lists the start object first and then, depth first, each object reached through the values that
// get and keys return, so a parent always comes before its children. An object hidden behind a
// concurrent write under the same key is not reached. Text objects are listed but have nothing
// below them.
void collect(const Document& d, ObjId id, ObjType type, std::vector<Found>& out) {
    out.push_back({id, type});
    auto visit = [&](const std::optional<Value>& v) {
        if (!v) return;
        if (auto o = std::get_if<Object>(&*v)) collect(d, o->id, o->type, out);
    };
    if (type == ObjType::Map)
        for (auto& k : d.keys(id)) visit(d.get(id, k));
    else if (type == ObjType::List)
        for (std::size_t i = 0; i < d.length(id); ++i) visit(d.get(id, i));
}

// One random write; keys and positions come from small sets so that replicas collide.
void random_write(Document& d, std::mt19937_64& rng) {
    // The document is walked again for each write, because the writes and deliveries before it may
    // have added or removed objects. The list holds at least ROOT, so the pick below never divides
    // by zero.
    std::vector<Found> objs;
    collect(d, ROOT, ObjType::Map, objs);
    // Gives 0 to n - 1 and needs n above zero: callers pass n + 1 or check n first.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const Found& f = objs[pick(objs.size())];
    // The order matters: indexes 0 to 2 are the names for scalars at the root, 3 to 5 those of the
    // shared objects made at the start of the test.
    static const char* keys[] = {"a", "b", "c", "list", "text", "map"};
    switch (f.type) {
        case ObjType::Map: {
            // At the root only a, b and c take scalars: the shared objects live long.
            std::string key = keys[pick(f.id == ROOT ? 3 : 6)];
            // About one root write in 300 aims at a shared object after all, since 3 + pick(3) is
            // 3, 4 or 5. This covers replacing or deleting a whole list, text or map while other
            // replicas still edit inside it.
            if (f.id == ROOT && pick(300) == 0) key = keys[3 + pick(3)];
            switch (pick(12)) {
                case 0:
                    (void)d.put_object(f.id, key, ObjType::List);
                    break;
                case 1:
                    (void)d.put_object(f.id, key, ObjType::Text);
                    break;
                case 2:
                    (void)d.put_object(f.id, key, ObjType::Map);
                    break;
                case 3:
                    (void)d.delete_key(f.id, key);
                    break;
                case 4:
                    // Where the increment is refused, the key gets a new counter of 1 instead, so
                    // that later picks of this case have something to add to.
                    if (d.increment(f.id, key, 3).ok()) break;
                    (void)d.put(f.id, key, Scalar{Counter{1}});
                    break;
                default:
                    (void)d.put(f.id, key, Scalar{std::int64_t(rng() % 100)});
                    break;
            }
            break;
        }
        case ObjType::List: {
            std::size_t n = d.length(f.id);
            switch (pick(5)) {
                case 0:
                    // An empty list has no index to pick, and pick(0) would take a remainder by
                    // zero; the write is then skipped.
                    if (n) (void)d.delete_at(f.id, pick(n));
                    break;
                case 1:
                    if (n)
                        (void)d.set(f.id, pick(n),
                                    Scalar{std::string("s") + std::to_string(rng() % 10)});
                    break;
                case 2:
                    (void)d.insert_object(f.id, pick(n + 1),
                                          pick(2) ? ObjType::Map : ObjType::Text);
                    break;
                // Two picks in five insert a number at index 0 or 1, or at 0 alone in an empty
                // list. Replicas thus often insert at the same place at once, which puts the
                // ordering of concurrent inserts to work.
                default:
                    (void)d.insert(f.id, pick(std::min<std::size_t>(n + 1, 2)),
                                   Scalar{std::int64_t(rng() % 100)});
            }
            break;
        }
        case ObjType::Text: {
            std::size_t n = d.length(f.id);
            std::size_t pos = pick(n + 1);
            // Deletes up to three characters without running past the end. With n = 5 and pos = 3,
            // min(2, 3) + 1 is 3, so del is 0, 1 or 2; at pos = n nothing is left to delete.
            std::size_t del = n > pos ? pick(std::min<std::size_t>(n - pos, 3) + 1) : 0;
            static const char* inserts[] = {"x", "yz", "\xc3\xa9", "\xf0\x9f\x98\x80", ""};
            (void)d.splice_text(f.id, pos, del, inserts[pick(5)]);
            break;
        }
    }
}

// One copy of a change on its way to replica `to`. It is delivered in the first round that is not
// before `due`.
struct InFlight {
    std::size_t to;
    int due;
    Bytes change;
};

// Each seed simulates a network between three replicas: they write, send their new changes with
// random delays, and apply what is due. Once everything in flight has landed, they must agree.
TEST(crdt_Convergence, ThreeReplicasAgreeWhateverTheDeliveryOrder) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // One generator drives the writes, delays, duplicates and shuffles, so the seed named in
        // the trace is enough to replay a failing run.
        std::mt19937_64 rng(seed);
        std::vector<Document> docs;
        // The shared list, text and map are made here, before the forks, so all three replicas
        // start with the same objects and not with three rival ones under each key.
        docs.emplace_back(ActorId(16, 17));
        (void)docs[0].put_object(ROOT, "list", ObjType::List);
        (void)docs[0].put_object(ROOT, "text", ObjType::Text);
        (void)docs[0].put_object(ROOT, "map", ObjType::Map);
        // The forks get actor bytes 34 and 51 beside the first replica's 17. Op ids made
        // concurrently can have equal counters, so each replica needs an actor of its own.
        for (std::uint8_t a = 2; a <= 3; ++a)
            docs.push_back(docs[0].fork(ActorId(16, static_cast<std::uint8_t>(a * 17))));
        // What each replica has already sent, as heads. It starts at the shared setup, which the
        // forks already hold and which therefore need not travel.
        std::vector<std::vector<ChangeHash>> sent(3, docs[0].heads());
        std::vector<InFlight> net;
        for (int round = 0; round < 120; ++round) {
            for (std::size_t r = 0; r < 3; ++r) {
                for (int k = static_cast<int>(rng() % 4); k > 0; --k) random_write(docs[r], rng);
                // One time in five the replica takes back this round's writes. Those of earlier
                // rounds were committed and sent when their round ended, so nothing that another
                // replica has seen is undone.
                if (rng() % 5 == 0) {
                    docs[r].rollback();
                    continue;
                }
                // Ask for the changes before moving sent[r] forward: in the other order the range
                // would be empty and the new writes would never leave this replica.
                auto fresh = docs[r].changes_since(sent[r]);
                sent[r] = docs[r].heads();
                for (auto& c : fresh)
                    for (std::size_t to = 0; to < 3; ++to) {
                        if (to == r) continue;
                        int copies = rng() % 6 == 0 ? 2 : 1;  // duplicates
                        // Every copy draws its own delay of 0 to 7 rounds, so a change can
                        // overtake one that it depends on. A delay of 0 arrives in this same
                        // round, because delivery starts after all three replicas have sent.
                        for (int i = 0; i < copies; ++i)
                            net.push_back({to, round + static_cast<int>(rng() % 8), c});
                    }
            }
            // Changes due in the same round would otherwise arrive in the order they were sent.
            std::shuffle(net.begin(), net.end(), rng);
            std::vector<InFlight> later;
            for (auto& m : net) {
                if (m.due > round) {
                    later.push_back(std::move(m));
                    continue;
                }
                // Duplicates and changes that arrive ahead of their dependencies must be accepted
                // too; an error here is a failure.
                auto r = docs[m.to].apply_changes({m.change});
                ASSERT_TRUE(r.ok()) << r.message();
            }
            net = std::move(later);
        }
        // After the last round the rest is delivered without looking at `due`. Until then a
        // replica may still miss changes, and comparing would be premature.
        std::shuffle(net.begin(), net.end(), rng);
        for (auto& m : net) ASSERT_TRUE(docs[m.to].apply_changes({m.change}).ok());
        auto want = to_json(docs[0]);
        auto heads = docs[0].heads();
        for (std::size_t r = 1; r < 3; ++r) {
            EXPECT_EQ(to_json(docs[r]), want) << "replica " << r;
            EXPECT_EQ(docs[r].heads(), heads) << "replica " << r;
        }
        // A late replica that merges everyone, and a saved copy, agree too.
        Document late(ActorId(16, 99));
        // It starts empty and takes everything from the first merge; the other two must then add
        // nothing that alters the result.
        for (auto& d : docs) ASSERT_TRUE(late.merge(d).ok());
        EXPECT_EQ(to_json(late), want);
        EXPECT_EQ(late.heads(), heads);
        auto loaded = Document::load(docs[1].save());
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(to_json(*loaded), want);
        EXPECT_EQ(loaded->heads(), heads);
    }
}

TEST(crdt_Convergence, ConcurrentWritesToOneKeyShowTheGreatestId) {
    // Neither document has seen the other, so both first writes get the same counter and only the
    // actor tells them apart.
    Document a(ActorId(16, 1)), b(ActorId(16, 2));
    ASSERT_TRUE(a.put(ROOT, "k", Scalar{std::string("from a")}).ok());
    ASSERT_TRUE(b.put(ROOT, "k", Scalar{std::string("from b")}).ok());
    ASSERT_TRUE(a.merge(b).ok());
    ASSERT_TRUE(b.merge(a).ok());
    // Same counter: the greater actor bytes win.
    EXPECT_EQ(to_json(a), R"({"k":"from b"})");
    EXPECT_EQ(to_json(b), R"({"k":"from b"})");
    // Neither write was made with knowledge of the other, so the merge leaves both changes as
    // heads.
    EXPECT_EQ(a.heads().size(), 2u);
    // This put is made after the merge and so supersedes both earlier writes. Its change follows
    // both heads, which is why one head remains.
    ASSERT_TRUE(a.put(ROOT, "k", Scalar{std::string("resolved")}).ok());
    ASSERT_TRUE(b.merge(a).ok());
    EXPECT_EQ(to_json(b), R"({"k":"resolved"})");
    EXPECT_EQ(b.heads().size(), 1u);
}

TEST(crdt_Convergence, ConcurrentInsertsAtOnePositionOrderByDescendingId) {
    Document a(ActorId(16, 1));
    auto t = *a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "ac").ok());
    // The fork starts from the same "ac", so the two inserts after 'a' get equal counters. The
    // greater actor is b, so its "2" comes before "1" and the result is "21c" on both sides.
    Document b = a.fork(ActorId(16, 2));
    ASSERT_TRUE(a.splice_text(t, 1, 0, "1").ok());
    ASSERT_TRUE(b.splice_text(t, 1, 0, "2").ok());
    // The inserted characters must keep their place even though the character they were put after
    // is deleted by both replicas.
    ASSERT_TRUE(b.splice_text(t, 0, 1, "").ok());  // b also deletes 'a'
    ASSERT_TRUE(a.splice_text(t, 0, 1, "").ok());  // and so does a
    ASSERT_TRUE(a.merge(b).ok());
    ASSERT_TRUE(b.merge(a).ok());
    EXPECT_EQ(a.text(t), "21c");
    EXPECT_EQ(b.text(t), "21c");
}

// An object's id is the id of the write that made it, also when writers made objects under
// one key at once and only one of them shows: a write through the id that shows lands in the
// object its writer made.
TEST(crdt_Convergence, ObjectsMadeAtOnceUnderOneKeyKeepTheirIds) {
    // The return type is deduced, so put, insert and splice_text must all return the same type
    // here.
    auto mark = [](Document& d, ObjId o, ObjType t) {
        if (t == ObjType::Map) return d.put(o, "m", Scalar{std::string("x")});
        if (t == ObjType::List) return d.insert(o, 0, Scalar{std::string("x")});
        return d.splice_text(o, 0, 0, "x");
    };
    // Compares an optional with a value, so a missing key or element counts as not marked and does
    // not throw.
    auto marked = [](const Document& d, ObjId o, ObjType t) {
        if (t == ObjType::Map) return d.get(o, "m") == Value{Scalar{std::string("x")}};
        if (t == ObjType::List) return d.get(o, 0) == Value{Scalar{std::string("x")}};
        return d.text(o) == "x";
    };
    // The kinds of object that the two writers make under the same key: different kinds both ways
    // round, and the same kind twice.
    struct Row {
        const char* name;
        ObjType a, b;
    };
    for (const Row& row : {Row{"map and text", ObjType::Map, ObjType::Text},
                           Row{"two lists", ObjType::List, ObjType::List},
                           Row{"text and map", ObjType::Text, ObjType::Map}}) {
        SCOPED_TRACE(row.name);
        Document a(ActorId(16, 1)), b(ActorId(16, 2));
        ObjId made_a = *a.put_object(ROOT, "k", row.a);
        ObjId made_b = *b.put_object(ROOT, "k", row.b);
        // Each is its writer's second op, so these counters are equal as well and b's text must
        // show, just like b's object.
        ASSERT_TRUE(b.put(ROOT, "short", Scalar{std::string("b")}).ok());
        ASSERT_TRUE(a.put(ROOT, "short", Scalar{std::string("a")}).ok());
        ASSERT_TRUE(a.merge(b).ok());
        ASSERT_TRUE(b.merge(a).ok());
        // Same counter: the greater actor's writes show.
        auto shown = a.get(ROOT, "k");
        ASSERT_TRUE(shown && std::holds_alternative<Object>(*shown));
        // This id was read from a and is used on a, while made_b is used on b, because an id names
        // its actor through the table of its own document.
        Object o = std::get<Object>(*shown);
        EXPECT_EQ(o.type, row.b);
        EXPECT_EQ(b.get(ROOT, "k"), Value{(Object{row.b, made_b})});
        EXPECT_EQ(a.get(ROOT, "short"), Value{Scalar{std::string("b")}});
        EXPECT_EQ(a.object_type(made_a), row.a);  // the hidden one is still there
        ASSERT_TRUE(mark(a, o.id, o.type).ok());
        ASSERT_TRUE(b.merge(a).ok());
        EXPECT_TRUE(marked(b, made_b, row.b));
        auto loaded = Document::load(b.save());
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(to_json(*loaded), to_json(b));
    }
}

// Objects of several writers, merged in turns, are each found by id as the index grows; the
// ones a rollback takes back are gone and every other one still answers.
TEST(crdt_Convergence, EveryObjectIsFoundByIdAfterMergesAndRollbacks) {
    Document hub(ActorId(16, 9));
    auto list = *hub.put_object(ROOT, "items", ObjType::List);
    hub.commit();
    std::vector<Document> writers;
    for (std::uint8_t w = 1; w <= 4; ++w) writers.push_back(hub.fork(ActorId(16, w)));
    std::int64_t made = 0;
    for (int round = 0; round < 6; ++round) {
        for (auto& w : writers) {
            // Merging the hub first gives this writer the objects that the writers before it made,
            // so every index fills with ids of several actors in turn.
            ASSERT_TRUE(w.merge(hub).ok());
            // The list is looked up in the writer's own document, since an id from the hub need
            // not name the same actor there.
            auto wl = std::get<Object>(*w.get(ROOT, "items")).id;
            for (int i = 0; i < 40; ++i) {
                auto m = *w.insert_object(wl, w.length(wl), ObjType::Map);
                ASSERT_TRUE(w.put(m, "n", Scalar{made++}).ok());
            }
            w.commit();
            ASSERT_TRUE(hub.merge(w).ok());
        }
    }
    // Every number once, each read through its object's id.
    auto numbers = [&](const Document& d) {
        // An element that is no object, or whose "n" cannot be found, counts as -1. That value is
        // not among the expected ones, so a single lost object makes the comparison fail.
        std::vector<std::int64_t> out;
        for (auto& o : d.list_objects(list)) {
            auto n = o ? d.get(o->id, "n") : std::nullopt;
            out.push_back(n ? std::get<std::int64_t>(std::get<Scalar>(*n)) : -1);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Six rounds of four writers with 40 objects each make 960, so the expected numbers are 0 to
    // 959.
    std::vector<std::int64_t> all(static_cast<std::size_t>(made));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int64_t>(i);
    EXPECT_EQ(numbers(hub), all);
    std::vector<ObjId> taken;
    // The hub has no other local writes pending, so the rollback takes back exactly these 50 texts
    // and none of the merged maps.
    for (int i = 0; i < 50; ++i) taken.push_back(*hub.insert_object(list, 0, ObjType::Text));
    hub.rollback();
    for (ObjId id : taken) EXPECT_FALSE(hub.object_type(id));
    EXPECT_EQ(numbers(hub), all);
    auto loaded = Document::load(hub.save());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(numbers(*loaded), all);
}

TEST(crdt_Convergence, ChangesWaitForMissingDependencies) {
    Document a(ActorId(16, 1));
    std::vector<Bytes> changes;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(a.put(ROOT, "k" + std::to_string(i), Scalar{std::int64_t{i}}).ok());
        a.commit();
    }
    changes = a.changes_since({});
    // Each change depends on the one before it, so the reversed order withholds the needed one
    // until the very end.
    std::reverse(changes.begin(), changes.end());
    Document b(ActorId(16, 2));
    // Applies all but the last entry, which is the oldest change. The four are accepted but must
    // not show, not even in part.
    for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
        ASSERT_TRUE(b.apply_changes({changes[i]}).ok());
        EXPECT_EQ(to_json(b), "{}");
    }
    ASSERT_TRUE(b.apply_changes({changes.back()}).ok());
    EXPECT_EQ(to_json(b), to_json(a));
    EXPECT_EQ(b.heads(), a.heads());
}

TEST(crdt_Convergence, MalformedChangesFailAndChangeNothing) {
    Document a(ActorId(16, 1));
    auto l = *a.put_object(ROOT, "l", ObjType::List);
    ASSERT_TRUE(a.insert(l, 0, Scalar{std::string("x")}).ok());
    auto good = a.changes_since({});
    // Both writes were left uncommitted until they were asked for, so they form one change and the
    // damage below covers both.
    ASSERT_EQ(good.size(), 1u);
    for (std::size_t i = 0; i < good[0].size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all bits of the byte.
        for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
            Bytes bad = good[0];
            bad[i] ^= flip;
            // A new document for each damaged copy, so that the outcome of one cannot hide that of
            // the next.
            Document b(ActorId(16, 2));
            (void)b.apply_changes({bad});
            // Either refused, or a different valid change: never a crash or a half-applied one.
            auto json = to_json(b);
            EXPECT_TRUE(json == "{}" || b.heads().size() == 1) << i;
        }
    }
    // Dropping the last byte must always be refused, unlike a flipped byte, which may still leave
    // a valid change.
    Bytes cut(good[0].begin(), good[0].end() - 1);
    Document b(ActorId(16, 2));
    EXPECT_FALSE(b.apply_changes({cut}).ok());
    EXPECT_EQ(to_json(b), "{}");
}

}  // namespace
}  // namespace crdt
