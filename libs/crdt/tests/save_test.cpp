// Snapshots and incremental saves: what loads back, and what a damaged blob does.

#include <gtest/gtest.h>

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
        if (r.ok()) { EXPECT_EQ(to_json(*r), to_json(d)) << at; }  // only a harmless flip may load
    }
    EXPECT_FALSE(Document::load(std::vector<std::uint8_t>{}).ok());
}

}  // namespace
}  // namespace crdt
