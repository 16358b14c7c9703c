// The document store: opening, locking, flushing, compaction, migration and recovery.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crdt/json.hpp"
#include "pelk_ui/persist.hpp"
#include "temp_dir.hpp"
#include "test_support/files.hpp"

namespace pelk_ui::persist {
namespace {

namespace fs = std::filesystem;
using crdt::ObjType;
using crdt::ROOT;
using crdt::Scalar;

using test_support::file_bytes;
using test_support::write_bytes;

// Reports a failed open as a non-fatal failure and returns null, so callers assert on the pointer
// before using it. The returned store holds the file's lock until it is destroyed, unless it was
// opened read-only.
std::unique_ptr<DocStore> must_open(const fs::path& file, bool read_only = false) {
    auto r = open_migrating(StoreOptions{read_only}, StoreHooks{}, file);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? std::move(r).value() : nullptr;
}

TEST(persist_Store, InMemoryStoreHasNoFile) {
    auto r = open(StoreOptions{}, StoreHooks{});
    ASSERT_TRUE(r.ok());
    auto& store = **r;
    ASSERT_TRUE(store.doc().put(ROOT, "k", Scalar{true}).ok());
    // Without a file, flushing and compacting still succeed, so callers need no special case for
    // an in-memory store.
    EXPECT_TRUE(store.flush().ok());
    EXPECT_TRUE(store.compact().ok());
    EXPECT_TRUE(store.path().empty());
}

TEST(persist_Store, ChangesSurviveReopeningAndTheDirectoryIsPrivate) {
    TempDir tmp;
    // Neither "a" nor "b" exists yet, so the open has to create the parent directories itself.
    fs::path file = tmp.path / "a" / "b" / "doc.pelk";
    {
        auto store = must_open(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->path(), file);
        auto t = *store->doc().put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(store->doc().splice_text(t, 0, 0, "hello").ok());
        ASSERT_TRUE(store->flush().ok());
        // This change is flushed separately from the text, so reopening has to combine what both
        // flushes wrote.
        ASSERT_TRUE(store->doc().put(ROOT, "n", Scalar{std::int64_t{42}}).ok());
        ASSERT_TRUE(store->flush().ok());
        EXPECT_TRUE(store->flush().ok());  // nothing new
    }
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path / "a" / "b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    auto store = must_open(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(crdt::to_json(store->doc()), R"({"n":42,"t":"hello"})");
}

TEST(persist_Store, ASecondInstanceIsRefusedWithTheDirectoryNamed) {
    TempDir tmp;
    fs::path file = tmp.path / "doc.pelk";
    auto first = must_open(file);
    ASSERT_TRUE(first);
    // The first store is still alive here and holds the lock, so a second writable open must fail
    // with an error instead of waiting.
    auto second = open_migrating(StoreOptions{}, StoreHooks{}, file);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.message().find(tmp.path.string()), std::string::npos) << second.message();
    // Reading only needs no lock and writes nothing.
    ASSERT_TRUE(first->doc().put(ROOT, "k", Scalar{true}).ok());
    ASSERT_TRUE(first->flush().ok());
    // The bytes are compared once the reader is gone, so a write made while it closes would be
    // noticed too.
    auto before = file_bytes(file);
    {
        auto reader = must_open(file, true);
        ASSERT_TRUE(reader);
        EXPECT_EQ(crdt::to_json(reader->doc()), R"({"k":true})");
        // The put changes only the reader's document in memory. Its flush reports success but
        // leaves the file alone.
        ASSERT_TRUE(reader->doc().put(ROOT, "other", Scalar{true}).ok());
        EXPECT_TRUE(reader->flush().ok());
    }
    EXPECT_EQ(file_bytes(file), before);
    // Destroying the first store releases the lock, and the same writable open that was refused
    // above now succeeds.
    first.reset();
    EXPECT_TRUE(must_open(file));
}

// Text that does not compress, so that the snapshot grows as the log does.
std::string noise(unsigned seed, std::size_t length) {
    std::string out;
    // A linear congruential generator; unsigned arithmetic wraps, so a seed gives the same text on
    // each run. The shift skips the low bits, which repeat quickly in such generators. Seed 0
    // begins with "aa": x is 0, then 12345, and both shifted right by 16 give 0.
    for (unsigned x = seed; out.size() < length; x = x * 1103515245u + 12345u)
        out.push_back(char('a' + (x >> 16) % 26));
    return out;
}

TEST(persist_Store, TheLogIsCompactedWhenItOutgrowsTheSnapshot) {
    TempDir tmp;
    fs::path file = tmp.path / "doc.pelk";
    auto store = must_open(file);
    ASSERT_TRUE(store);
    auto list = *store->doc().put_object(ROOT, "l", ObjType::List);
    std::size_t largest = 0;
    for (int i = 0; i < 600; ++i) {
        // Over the whole loop this adds 600 × 400 = 240,000 characters, one flush per item, which
        // takes the log well past the 64 KiB floor.
        ASSERT_TRUE(
            store->doc().insert(list, store->doc().length(list), Scalar{noise(i, 400)}).ok());
        ASSERT_TRUE(store->flush().ok());
        // Sampled after each flush, because a later compaction shrinks the file and would hide an
        // earlier peak.
        largest = std::max<std::size_t>(largest, fs::file_size(file));
    }
    // The list only grows, so the final snapshot stands in for the largest one of the run. If it
    // were 240,000 bytes, the bound below would be 240,000 + 480,000 + 1,000 = 721,000. The 64 KiB
    // floor matters only for snapshots under 32 KiB.
    auto snapshot = store->doc().save().size();
    // Never more than the snapshot and twice it (or 64 KiB) as log, plus one record and the
    // headers.
    EXPECT_LT(largest, snapshot + std::max<std::size_t>(2 * snapshot, 64 * 1024) + 1000);
    EXPECT_LT(fs::file_size(file), 3 * snapshot) << "the file was never compacted";
    // The store must go first, since its lock would refuse the reopening below.
    store.reset();
    auto again = must_open(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->doc().length(list), 600u);
}

// A small document's log is not rewritten every few flushes, and a flush that a reply waits
// for leaves the compaction to the caller.
TEST(persist_Store, AnAppendOnlyFlushLeavesADueCompactionToTheCaller) {
    TempDir tmp;
    fs::path file = tmp.path / "doc.pelk";
    auto store = must_open(file);
    ASSERT_TRUE(store);
    // Opening has already written a file, so this size is the baseline that the appended records
    // must exceed.
    std::size_t snapshot_end = fs::file_size(file);
    for (int i = 0; i < 20; ++i) {
        (void)store->doc().put(ROOT, "k" + std::to_string(i), Scalar{std::int64_t{i}});
        ASSERT_TRUE(store->flush().ok());
    }
    EXPECT_FALSE(store->compaction_due()) << "a few small records are not worth a rewrite";
    EXPECT_GT(fs::file_size(file), snapshot_end) << "the flushes appended";
    // Stops as soon as a compaction is due. The cap keeps a store that never reports one from
    // looping forever, and 400 × 400 = 160,000 characters is well beyond the 65,536 bytes expected
    // below.
    for (int i = 0; !store->compaction_due() && i < 400; ++i) {
        (void)store->doc().put(ROOT, "n" + std::to_string(i), Scalar{noise(i, 400)});
        // Unlike flush(), this call appends without compacting, so the due state stays visible
        // until compact() is called.
        ASSERT_TRUE(store->flush_append_only().ok());
    }
    ASSERT_TRUE(store->compaction_due());
    std::size_t appended = fs::file_size(file);
    EXPECT_GT(appended, 64u * 1024) << "nothing was rewritten while the log grew";
    ASSERT_TRUE(store->compact().ok());
    EXPECT_FALSE(store->compaction_due());
    EXPECT_LT(fs::file_size(file), appended);
    store.reset();
    auto again = must_open(file);
    ASSERT_TRUE(again);
    // The key was appended before the compaction, so finding it shows that the rewrite carried
    // over earlier log records.
    EXPECT_TRUE(again->doc().get(ROOT, "k19").has_value());
}

TEST(persist_Store, ABareSnapshotFromTheFirstFormatIsReadAndRewritten) {
    TempDir tmp;
    fs::path file = tmp.path / "doc.pelk";
    crdt::Document d;
    ASSERT_TRUE(d.put(ROOT, "old", Scalar{std::string("format")}).ok());
    // The bytes of save() go straight to disk, without the header that the store puts in front of
    // its own files.
    write_bytes(file, d.save());
    {
        auto store = must_open(file);
        ASSERT_TRUE(store);
        EXPECT_EQ(crdt::to_json(store->doc()), R"({"old":"format"})");
    }
    auto bytes = file_bytes(file);
    ASSERT_GE(bytes.size(), 8u);
    // The store was opened and closed without any edit, so the header can only come from the
    // migration.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "PELKSTOR");
    auto store = must_open(file);
    EXPECT_EQ(crdt::to_json(store->doc()), R"({"old":"format"})");
}

TEST(persist_Store, AnUnreadableFileIsMovedAsideNotOverwritten) {
    TempDir tmp;
    fs::path file = tmp.path / "doc.pelk";
    std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'd', 'o', 'c'};
    write_bytes(file, junk);
    {
        auto store = must_open(file);
        ASSERT_TRUE(store);
        // The open succeeds with an empty document instead of failing, so the application can
        // start despite the damage.
        EXPECT_EQ(crdt::to_json(store->doc()), "{}");
        // Saved by closing the store. It gives the original path new content, which the last check
        // tells apart from the junk moved aside.
        ASSERT_TRUE(store->doc().put(ROOT, "fresh", Scalar{true}).ok());
    }
    std::vector<fs::path> aside;
    for (auto& e : fs::directory_iterator(tmp.path))
        if (e.path().filename().string().rfind("doc.pelk.damaged-", 0) == 0)
            aside.push_back(e.path());
    // Exactly one copy, with the original bytes intact: the recovery must neither lose the junk
    // nor move it twice.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(file_bytes(aside[0]), junk);
    auto store = must_open(file);
    EXPECT_EQ(crdt::to_json(store->doc()), R"({"fresh":true})");
}

// A file of a snapshot and several flushed records, with the content after each record.
struct Layered {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;   // ends[0]: end of the snapshot record; then one per flush
    std::vector<std::string> jsons;  // the content up to and including each record
};

// Builds a compacted snapshot followed by five flushes, which gives six entries in ends and jsons.
// The 40 keys and the long text make the snapshot large enough that the small flushes stay
// appended; a compaction in between would rewrite the file and invalidate the offsets already
// noted.
Layered layered_file(const fs::path& file) {
    Layered out;
    auto store = must_open(file);
    auto& d = store->doc();
    auto t = *d.put_object(ROOT, "t", ObjType::Text);
    for (int i = 0; i < 40; ++i)
        (void)d.put(ROOT, "k" + std::to_string(i), Scalar{std::int64_t{i}});
    (void)d.splice_text(t, 0, 0, "a longer text so that the snapshot outweighs the log");
    (void)store->compact();
    out.ends.push_back(fs::file_size(file));
    out.jsons.push_back(crdt::to_json(d));
    for (int i = 0; i < 5; ++i) {
        (void)d.splice_text(t, static_cast<std::size_t>(i), 0, std::to_string(i));
        (void)d.put(ROOT, "f" + std::to_string(i), Scalar{true});
        (void)store->flush();
        out.ends.push_back(fs::file_size(file));
        out.jsons.push_back(crdt::to_json(d));
    }
    // Read while the store is still open. Everything has been flushed, and the caller checks that
    // the last offset equals this length.
    out.bytes = file_bytes(file);
    return out;
}

// What must load from a file whose bytes from `offset` on are missing or wrong.
std::string expected_before(const Layered& l, std::size_t offset) {
    std::string want = "{}";
    // The ends ascend, so the last match wins. With ends of 300, 360 and 420, offset 359 gives the
    // first content and offset 360 the second, since byte 360 belongs to the next record. An
    // offset inside the snapshot leaves "{}".
    for (std::size_t i = 0; i < l.ends.size(); ++i)
        if (l.ends[i] <= offset) want = l.jsons[i];
    return want;
}

TEST(persist_Store, TruncationOrAFlippedByteLoadsWhatPrecedesTheDamage) {
    TempDir tmp;
    auto l = layered_file(tmp.path / "source.pelk");
    ASSERT_EQ(l.ends.back(), l.bytes.size());
    // The range includes the full length, where truncation removes nothing and the whole content
    // must load.
    for (std::size_t offset = 0; offset <= l.bytes.size(); ++offset) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::string want = expected_before(l, offset);
        for (int mode = 0; mode < 2; ++mode) {
            // No byte exists at the full length, so there is nothing to flip.
            if (mode == 1 && offset == l.bytes.size()) continue;
            auto bytes = l.bytes;
            if (mode == 0)
                bytes.resize(offset);
            else
                bytes[offset] ^= 0x20;
            // Every offset read-only; every 9th also through the recovering open.
            bool recover = offset % 9 == 0;
            // Each case gets its own directory, because a recovering open may move the damaged
            // file aside next to the original.
            fs::path dir =
                tmp.path / ("case" + std::to_string(offset) + "-" + std::to_string(mode));
            fs::create_directory(dir);
            fs::path file = dir / "doc.pelk";
            write_bytes(file, bytes);
            {
                // The second argument is read_only, so recovering cases open for writing and may
                // repair the file, while the others must only read it.
                auto store = must_open(file, !recover);
                ASSERT_TRUE(store);
                ASSERT_EQ(crdt::to_json(store->doc()), want) << (mode ? "flipped" : "truncated");
            }
            if (recover) {
                // Opening again proves that the repair left a file with the same content, not
                // merely that the first open coped in memory.
                auto store = must_open(file, true);
                ASSERT_TRUE(store);
                EXPECT_EQ(crdt::to_json(store->doc()), want) << "after recovery";
            } else {
                EXPECT_EQ(file_bytes(file), bytes) << "a read-only open changed the file";
            }
            fs::remove_all(dir);
        }
    }
}

TEST(persist_Doc, SpliceTextDiffedTouchesOnlyWhatDiffers) {
    struct Row {
        const char* name;
        std::string from, to;
    };
    // Some rows target the cuts. In "aaaa" to "aaa" the common prefix and suffix overlap and must
    // not count the same letters twice. é is C3 A9 and è is C3 A8, so a bytewise prefix would end
    // inside a character.
    std::vector<Row> rows = {
        {"equal", "hello", "hello"},
        {"append", "hello", "hello!"},
        {"prepend", "hello", ">hello"},
        {"middle", "hello world", "hello brave world"},
        {"replace", "abcdef", "abXYef"},
        {"clear", "abc", ""},
        {"from empty", "", "abc"},
        {"repeated letters", "aaaa", "aaa"},
        {"multibyte prefix", "h\xc3\xa9llo", "h\xc3\xa8llo"},
        {"astral", "\xf0\x9f\x98\x80\xf0\x9f\x98\x81", "\xf0\x9f\x98\x80\xf0\x9f\x98\x82"},
        {"shared lead bytes", "\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa8\xc3\xa9"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        crdt::Document d;
        auto t = *d.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(d.splice_text(t, 0, 0, r.from).ok());
        // Committing first puts the starting text into the heads, so a later difference comes from
        // the diffed splice alone.
        d.commit();
        auto heads = d.heads();
        ASSERT_TRUE(doc::splice_text_diffed(d, t, r.to).ok());
        EXPECT_EQ(d.text(t), r.to);
        // The heads must move exactly when the text differs; splicing in equal text may not record
        // a change.
        EXPECT_EQ(d.heads() == heads, r.from == r.to);
    }
    // ROOT is a map rather than a text object, so the call must return an error.
    crdt::Document d;
    EXPECT_FALSE(doc::splice_text_diffed(d, ROOT, "x").ok());
}

TEST(persist_Doc, SpliceTextDiffedKeepsConcurrentEditsOfTheUntouchedPart) {
    // The two documents need different actor ids, so that their concurrent edits are told apart
    // when merged.
    crdt::Document a(crdt::ActorId(16, 1));
    auto t = *a.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "hello world").ok());
    auto b = a.fork(crdt::ActorId(16, 2));
    // Only "brave " is inserted. Replacing the whole text would delete the letters that the other
    // document edits below.
    ASSERT_TRUE(doc::splice_text_diffed(a, t, "hello brave world").ok());
    ASSERT_TRUE(b.splice_text(t, 0, 1, "H").ok());
    // Index 10 is the final "d" of "hello world"; the fork has not seen the insertion, so its
    // positions still refer to the old text.
    ASSERT_TRUE(b.splice_text(t, 10, 1, "D").ok());
    ASSERT_TRUE(a.merge(b).ok());
    EXPECT_EQ(a.text(t), "Hello brave worlD");
}

}  // namespace
}  // namespace pelk_ui::persist
