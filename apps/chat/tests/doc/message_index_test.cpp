// The id lookups and top-level counts are served from a cache; these tests change the document
// behind its back (merges, deletes, rollbacks, a second document) and compare with a full read.

#include <memory>

#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;

// What a full read says.
bool scanned_exists(const crdt::Document& d, const std::string& id) {
    // Visits only the channels that are still listed, so messages left under a removed channel
    // would not count.
    for (const Channel& c : read_channels(d)) {
        for (const Message& m : read_messages(d, c.id)) {
            if (m.id == id) return true;
        }
    }
    return false;
}

// Adds 1 for a message without a parent and 0 for a reply.
std::uint64_t scanned_top_level(const crdt::Document& d, const std::string& channel) {
    std::uint64_t n = 0;
    for (const Message& m : read_messages(d, channel)) n += !m.parent;
    return n;
}

// Compares both answers and never states a fixed one, so callers may pass ids that are absent.
// Both channels are counted even where a test creates only c_1.
void expect_agrees(const crdt::Document& d, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(message_id_exists(d, id), scanned_exists(d, id));
    }
    for (const char* channel : {"c_1", "c_2"})
        EXPECT_EQ(top_level_count(d, channel), scanned_top_level(d, channel));
}

TEST(doc_MessageIndex, FollowsMergesFromAnotherReplica) {
    crdt::Document a(crdt::ActorId{1});
    text_channel(a, "c_1");
    text_channel(a, "c_2");
    run(a, send("c_1", "m_a1"));
    a.commit();
    // Forked after the commit, so both replicas share m_a1; the distinct actor ids keep their
    // later changes apart.
    crdt::Document b = a.fork(crdt::ActorId{2});
    run(a, send("c_1", "m_a2"));
    run(b, send("c_1", "m_b1"));
    run(b, send("c_1", "m_b2", "reply", "m_a1"));
    run(b, send("c_2", "m_b3"));
    // Besides checking, this query fills the cache of `a` before the merge, so an answer that was
    // not refreshed would show up in the next comparison.
    expect_agrees(a, {"m_a1", "m_a2", "m_b1", "m_b3"});
    a.commit();
    b.commit();
    ASSERT_TRUE(a.merge(b).ok());
    expect_agrees(a, {"m_a1", "m_a2", "m_b1", "m_b2", "m_b3", "m_none"});
    EXPECT_EQ(read_message(a, "c_1", "m_b1")->id, "m_b1");
    // A message merged in refuses a second send with its id.
    run(a, send("c_2", "m_b1"));
    // Still just m_b3: the id is already used in c_1, and ids must be unique across channels.
    EXPECT_EQ(read_messages(a, "c_2").size(), 1u);
}

TEST(doc_MessageIndex, FollowsDeletesAndRollbacks) {
    crdt::Document d;
    text_channel(d, "c_1");
    text_channel(d, "c_2");
    for (int i = 0; i < 5; ++i) run(d, send("c_1", "m_" + std::to_string(i)));
    expect_agrees(d, {"m_0", "m_4"});
    // Removing m_2 moves m_3 from index 3 to 2, so a cached position would now be wrong. Removing
    // m_4 then covers the last element, where nothing shifts.
    run(d, ChatAction::DeleteMessage{"c_1", "m_2"});
    run(d, ChatAction::DeleteMessage{"c_1", "m_4"});
    expect_agrees(d, {"m_2", "m_3", "m_4"});
    EXPECT_TRUE(find_message(d, "c_1", "m_3").has_value());
    // Committed so that the rollback below discards only the two sends inside the transaction.
    d.commit();
    {
        // Never committed, so leaving the scope rolls it back. The lookup inside must see the
        // pending message, and the one after the scope must not.
        crdt::Transaction dropped(d);
        run(d, send("c_1", "m_gone"));
        run(d, send("c_2", "m_gone2"));
        EXPECT_TRUE(message_id_exists(d, "m_gone"));
    }
    expect_agrees(d, {"m_gone", "m_gone2", "m_3"});
    run(d, send("c_1", "m_gone"));  // the id is free again
    EXPECT_TRUE(message_id_exists(d, "m_gone"));
    run(d, ChatAction::DeleteChannel{"c_1"});
    // Deleting a channel must free the ids of its messages as well, though no message was deleted
    // singly.
    expect_agrees(d, {"m_gone", "m_0"});
}

TEST(doc_MessageIndex, ANewDocumentNeverSeesAnOldOnesIds) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto d = std::make_unique<crdt::Document>(
            crdt::ActorId{7});  // same actor, likely the same address
        text_channel(*d, "c_1");
        EXPECT_FALSE(message_id_exists(*d, "m_first"));
        // Round 0 leaves m_first behind in a destroyed document, so a cache keyed by address or
        // actor would report it in round 1. Round 1 stores another id to vary what is left for
        // round 2.
        run(*d, send("c_1", round == 1 ? "m_other" : "m_first"));
        EXPECT_EQ(read_messages(*d, "c_1").size(), 1u);
    }
}

TEST(doc_MessageIndex, LoadedDocumentsAreIndexedFromTheirContent) {
    crdt::Document d;
    text_channel(d, "c_1");
    run(d, send("c_1", "m_1"));
    run(d, send("c_1", "m_2", "r", "m_1"));
    auto bytes = d.save();
    // The loaded document was filled without any send, so lookups cannot rely on apply having
    // recorded the ids.
    auto loaded = crdt::Document::load(bytes);
    ASSERT_TRUE(loaded.ok());
    expect_agrees(*loaded, {"m_1", "m_2", "m_3"});
}

}  // namespace
}  // namespace doc
