// Snapshots and incremental saves: what loads back, and what a damaged blob does.

#include <gtest/gtest.h>

#include <functional>

#include "crdt/document.hpp"
#include "crdt/json.hpp"

namespace crdt {
namespace {

Document sample() {
    Document d(ActorId(16, 1));
    auto msgs = *d.put_object(ROOT, "messages", ObjType::List);
    for (int i = 0; i < 30; ++i) {
        auto m = *d.insert_object(msgs, d.length(msgs), ObjType::Map);
        (void)d.put(m, "id", Scalar{std::string("m_") + std::to_string(i)});
        auto t = *d.put_object(m, "text", ObjType::Text);
        (void)d.splice_text(t, 0, 0, "message number " + std::to_string(i));
        d.commit(1700000000 + i);
    }
    return d;
}

TEST(crdt_Save, SnapshotLoadsTheSameContentHeadsAndHistory) {
    Document d = sample();
    Document other = d.fork(ActorId(16, 2));
    (void)other.put(ROOT, "from", Scalar{std::string("other")});
    ASSERT_TRUE(d.merge(other).ok());
    auto bytes = d.save();
    auto loaded = Document::load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(to_json(*loaded), to_json(d));
    EXPECT_EQ(loaded->heads(), d.heads());
    EXPECT_EQ(loaded->changes_since({}), d.changes_since({}));
    EXPECT_NE(loaded->actor(), d.actor());  // a loaded document writes as a new actor
}

// A change past a few hundred kilobytes (a whole seeded history written at once) is hashed
// aside while it is applied: the loaded document names it by the same hash, whether a later
// change depends on it or it is the only head.
TEST(crdt_Save, ALargeChangeLoadsUnderItsOwnHash) {
    Document d(ActorId(16, 1));
    auto msgs = *d.put_object(ROOT, "messages", ObjType::List);
    for (int i = 0; i < 4000; ++i) {
        auto m = *d.insert_object(msgs, d.length(msgs), ObjType::Map);
        auto t = *d.put_object(m, "text", ObjType::Text);
        (void)d.splice_text(t, 0, 0, std::string(80, static_cast<char>('a' + i % 26)));
    }
    d.commit(1700000000);
    (void)d.put(ROOT, "after", Scalar{std::int64_t{1}});
    d.commit(1700000001);
    auto bytes = d.save();
    auto loaded = Document::load(bytes);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(to_json(*loaded), to_json(d));
    EXPECT_EQ(loaded->heads(), d.heads());
    EXPECT_EQ(loaded->changes_since({}), d.changes_since({}));

    Document alone(ActorId(16, 1));
    auto list = *alone.put_object(ROOT, "messages", ObjType::List);
    for (int i = 0; i < 4000; ++i)
        (void)alone.insert(list, alone.length(list), Scalar{std::string(80, 'x')});
    alone.commit(1700000000);
    auto same = Document::load(alone.save());
    ASSERT_TRUE(same.ok()) << same.message();
    EXPECT_EQ(same->heads(), alone.heads());
}

// A loaded document reads its old changes back from the snapshot it came from: every way of
// asking for history answers as the document that was saved, before and after it writes more.
TEST(crdt_Save, ALoadedDocumentAnswersHistoryAsTheSavedOne) {
    struct Shape {
        const char* name;
        std::function<Document()> make;
    };
    std::vector<Shape> shapes = {
        {"one change",
         [] {
             Document d(ActorId(16, 1));
             (void)d.put(ROOT, "k", Scalar{std::string("v")});
             d.commit(5);
             return d;
         }},
        {"one change per message", sample},
        {"one change holding every message",
         [] {
             Document d(ActorId(16, 1));
             auto msgs = *d.put_object(ROOT, "messages", ObjType::List);
             for (int i = 0; i < 40; ++i) {
                 auto m = *d.insert_object(msgs, d.length(msgs), ObjType::Map);
                 (void)d.put(m, "id",
                             Scalar{std::string("a long message id, past the inline size ") +
                                    std::to_string(i)});
                 (void)d.splice_text(*d.put_object(m, "text", ObjType::Text), 0, 0,
                                     "caf\u00e9 \U0001F389");
             }
             d.commit();
             return d;
         }},
        {"two writers merged, with deletes and edits",
         [] {
             Document d = sample();
             Document other = d.fork(ActorId(16, 2));
             (void)other.put(ROOT, "from", Scalar{std::string("other")});
             (void)d.delete_key(ROOT, "messages");
             (void)d.put(ROOT, "n", Scalar{std::int64_t{-3}});
             d.commit(9);
             EXPECT_TRUE(d.merge(other).ok());
             return d;
         }},
        {"a load that wrote more and loaded again",
         [] {
             Document first = std::move(Document::load(sample().save()).value());
             (void)first.put(ROOT, "after", Scalar{true});
             first.commit(11);
             return std::move(Document::load(first.save()).value());
         }},
    };
    for (auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Document saved = shape.make();
        auto loaded_r = Document::load(saved.save());
        ASSERT_TRUE(loaded_r.ok()) << loaded_r.message();
        Document loaded = std::move(loaded_r).value();
        auto hashes = saved.change_hashes_from(0);
        ASSERT_EQ(loaded.change_hashes_from(0), hashes);
        EXPECT_EQ(loaded.save_changes_from(0), saved.save_changes_from(0));
        EXPECT_EQ(loaded.save_changes_from(hashes.size() / 2),
                  saved.save_changes_from(hashes.size() / 2));
        for (auto& h : hashes) {
            EXPECT_EQ(loaded.change_bytes(h), saved.change_bytes(h));
            EXPECT_EQ(loaded.changes_since({h}), saved.changes_since({h}));
        }
        EXPECT_EQ(loaded.changes_since({}), saved.changes_since({}));
        // Writing more: old and new changes come out together, as from the saved document.
        auto before = loaded.heads();
        (void)loaded.put(ROOT, "later", Scalar{std::int64_t{1}});
        loaded.commit(12);
        auto since = loaded.changes_since(before);
        ASSERT_EQ(since.size(), 1u);
        ASSERT_TRUE(saved.apply_changes(since).ok());
        EXPECT_EQ(loaded.changes_since({}), saved.changes_since({}));
        // Another replica catches up from it, and its next save holds the same history.
        Document peer(ActorId(16, 7));
        ASSERT_TRUE(peer.merge(loaded).ok());
        EXPECT_EQ(to_json(peer), to_json(saved));
        auto again = Document::load(loaded.save());
        ASSERT_TRUE(again.ok()) << again.message();
        EXPECT_EQ(again->changes_since({}), saved.changes_since({}));
        EXPECT_EQ(to_json(*again), to_json(saved));
    }
}

TEST(crdt_Save, IncrementalSavesAddUpToTheDocument) {
    Document d(ActorId(16, 1));
    Document copy(ActorId(16, 9));
    EXPECT_TRUE(d.save_incremental().empty());
    for (int i = 0; i < 5; ++i) {
        (void)d.put(ROOT, "k" + std::to_string(i), Scalar{std::int64_t{i}});
        auto inc = d.save_incremental();
        ASSERT_FALSE(inc.empty());
        ASSERT_TRUE(copy.load_incremental(inc).ok());
        EXPECT_TRUE(d.save_incremental().empty());
        EXPECT_EQ(to_json(copy), to_json(d));
    }
    // A whole save is accepted too, and repeating data changes nothing.
    ASSERT_TRUE(copy.load_incremental(d.save()).ok());
    ASSERT_TRUE(copy.load_incremental(d.save_changes_from(0)).ok());
    EXPECT_EQ(copy.heads(), d.heads());
    EXPECT_EQ(d.change_count(), 5u);
}

TEST(crdt_Save, DamagedBlobsFailCleanly) {
    Document d = sample();
    auto bytes = d.save();
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        auto r = Document::load(std::span(bytes).first(cut));
        EXPECT_FALSE(r.ok()) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        auto bad = bytes;
        bad[at] ^= 0x41;
        auto r = Document::load(bad);
        // Only a harmless flip may load (one in the stream's checksum, say, which the change
        // hashes make redundant), and then its history reads back whole.
        if (r.ok()) {
            EXPECT_EQ(to_json(*r), to_json(d)) << at;
            EXPECT_EQ(r->changes_since({}), d.changes_since({})) << at;
        }
    }
    EXPECT_FALSE(Document::load(std::vector<std::uint8_t>{}).ok());

    // An actor listed twice in a row, and a change naming the second: the changes name
    // actors by their place in the table, so the table must hold each once.
    std::vector<std::uint8_t> repeated = {'P', 'K', 'D', 'S', 1,   0,  13,  // stored, 13 bytes
                                          2,   1,   'a', 1,   'a',          // two actors, both "a"
                                          1,   1,   1,   0,   0,   0,       // by actor 1, from op 1
                                          5,   1,   0,   0,   1,   'k'};    // a body, cut short
    EXPECT_FALSE(Document::load(repeated).ok());
}

}  // namespace
}  // namespace crdt
