// Local reads and writes of one document: maps, lists, Text, changes and transactions.

#include <algorithm>

#include <gtest/gtest.h>

#include "crdt/document.hpp"
#include "crdt/json.hpp"

namespace crdt {
namespace {

// Sixteen equal bytes, so actors compare in the order of b.
ActorId actor(std::uint8_t b) {
    return ActorId(16, b);
}

// Counts code points in valid UTF-8 by skipping continuation bytes, whose top two bits are 10.
// "h\xc3\xa9llo" has six bytes, of which \xa9 is skipped, so the count is 5.
std::size_t detail_count(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xc0) != 0x80;
    return n;
}

// Encodes one code point without the library's help, so the expected text does not depend on the
// code under test. U+00E9 takes the second branch: 0xc0 | 3 is 0xc3 and 0x80 | 0x29 is 0xa9. The
// value is not checked, so pass only valid code points.
std::string to_utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

// Returns a readable marker when the key is absent or holds something other than text, so a failed
// comparison says why and nothing is thrown.
std::string str_at(const Document& d, ObjId obj, std::string_view key) {
    auto v = d.get(obj, key);
    if (!v) return "<absent>";
    auto s = std::get_if<Scalar>(&*v);
    if (!s || !std::holds_alternative<std::string>(*s)) return "<not text>";
    return std::get<std::string>(*s);
}

TEST(crdt_Map, PutGetOverwriteDeleteAndKeyOrder) {
    Document d(actor(1));
    ASSERT_TRUE(d.put(ROOT, "b", Scalar{std::string("two")}).ok());
    ASSERT_TRUE(d.put(ROOT, "a", Scalar{std::int64_t{1}}).ok());
    ASSERT_TRUE(d.put(ROOT, "\xc3\xa9", Scalar{true}).ok());
    ASSERT_TRUE(d.put(ROOT, "B", Scalar{Null{}}).ok());
    ASSERT_TRUE(d.put(ROOT, "b", Scalar{std::string("three")}).ok());
    // Keys come in byte order, capitals before small letters and multibyte characters last,
    // whatever the order of writing. "B" is listed although its value is null, and "b" only once
    // although it was written twice.
    EXPECT_EQ(d.keys(ROOT), (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
    EXPECT_EQ(str_at(d, ROOT, "b"), "three");
    EXPECT_EQ(d.get(ROOT, "a"), Value{Scalar{std::int64_t{1}}});
    ASSERT_TRUE(d.delete_key(ROOT, "a").ok());
    EXPECT_FALSE(d.get(ROOT, "a"));
    // Deleting a key that was never written succeeds and does nothing.
    EXPECT_TRUE(d.delete_key(ROOT, "never").ok());
    EXPECT_EQ(d.length(ROOT), 3u);
    EXPECT_EQ(to_json(d), R"({"B":null,"b":"three","é":true})");
}

TEST(crdt_Map, EveryScalarKindReadsBackAsWritten) {
    Document d(actor(1));
    // Each row is stored under its own key in one document, so all kinds lie side by side in the
    // same map.
    std::vector<std::pair<std::string, Scalar>> rows = {
        {"null", Null{}},
        {"text", std::string("hé")},
        {"int", std::int64_t{-5}},
        {"uint", std::uint64_t{18446744073709551615ull}},
        {"float", 2.5},
        {"bool", false},
        {"counter", Counter{7}},
        {"time", Timestamp{1700000000000}},
        {"bytes", Bytes{0, 255, 3}},
        // Short texts are stored inline, longer ones apart: both sides of the boundary.
        {"empty text", std::string()},
        {"10-byte text", std::string("0123456789")},
        {"11-byte text", std::string("0123456789a")},
        {"10 bytes", Bytes(10, 0)},
        {"11 bytes", Bytes(11, 0xff)},
        {"16-byte text", std::string("0123456789abcdef")},
        {"17-byte text", std::string("0123456789abcdefg")},
        {"long text", std::string(300, 'x')},
        {"long bytes", Bytes(40, 7)},
        {"true", true},
        {"negative float", -0.125},
    };
    for (auto& [k, v] : rows) ASSERT_TRUE(d.put(ROOT, k, v).ok()) << k;
    // The saved copy is checked next to the original, so a kind that only survives in memory is
    // caught.
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    for (auto& [k, v] : rows) {
        SCOPED_TRACE(k);
        // Values compare by kind as well as by content, so an integer that came back as unsigned,
        // or a counter as a plain number, would fail.
        EXPECT_EQ(d.get(ROOT, k), Value{v});
        EXPECT_EQ(loaded->get(ROOT, k), Value{v});
    }
    // Writes over them that are rolled back bring every old value back.
    d.commit();
    // The added words alone take 24 bytes, more than the 10 that fit inline, so each key moves to
    // a text on the heap and the rollback must bring back inline and heap values alike.
    for (auto& [k, v] : rows)
        ASSERT_TRUE(d.put(ROOT, k, Scalar{std::string(k + " replaced by a long text")}).ok());
    d.rollback();
    for (auto& [k, v] : rows) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d.get(ROOT, k), Value{v});
    }
}

// Small maps share one table of key names; a map past a few dozen keys keeps its own.
TEST(crdt_Map, KeysStayInByteOrderAsMapsGrowAndShrink) {
    Document d(actor(1));
    auto a = d.put_object(ROOT, "a", ObjType::Map);
    auto b = d.put_object(ROOT, "b", ObjType::Map);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(d.get(*a, "k7"), std::nullopt);  // asked before any map holds it
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        // 17 and 40 have no common factor, so this visits each of k0 to k39 once and out of order:
        // k0, k17, k34, k11, k28 and so on.
        std::string k = "k" + std::to_string((i * 17) % 40);
        ASSERT_TRUE(d.put(*a, k, Scalar{std::int64_t{i}}).ok());
        // The first five keys also go to b, which leaves one small map and one that outgrows the
        // shared table.
        if (i < 5) {
            ASSERT_TRUE(d.put(*b, k, Scalar{k}).ok());
        }
        want.push_back(k);
    }
    // Sorted as text, so "k10" comes before "k2".
    std::sort(want.begin(), want.end());
    EXPECT_EQ(d.keys(*a), want);
    // k7 was written at i = 31, since 31 * 17 = 527 leaves 7 when divided by 40.
    EXPECT_EQ(d.get(*a, "k7"), Value{Scalar{std::int64_t{31}}});
    EXPECT_EQ(d.keys(*b), (std::vector<std::string>{"k0", "k11", "k17", "k28", "k34"}));
    // A name that another map uses must not make the key appear present in this one.
    EXPECT_EQ(d.get(*b, "k7"), std::nullopt);
    // k11 is in both maps. Deleting it must take out just that entry in each: k17 next to it still
    // answers, and a goes from 40 keys to 39.
    ASSERT_TRUE(d.delete_key(*b, "k11").ok());
    ASSERT_TRUE(d.delete_key(*a, "k11").ok());
    EXPECT_EQ(d.get(*b, "k11"), std::nullopt);
    EXPECT_EQ(d.get(*b, "k17"), Value{Scalar{std::string("k17")}});
    EXPECT_EQ(d.length(*a), 39u);
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(to_json(*loaded), to_json(d));
}

TEST(crdt_Map, ReplacingAListByAMapLeavesAnEmptyMap) {
    Document d(actor(1));
    auto list = d.put_object(ROOT, "x", ObjType::List);
    ASSERT_TRUE(list.ok());
    // The list gets an element so that anything left over from it would show up in the map.
    ASSERT_TRUE(d.insert(*list, 0, Scalar{std::int64_t{1}}).ok());
    auto map = d.put_object(ROOT, "x", ObjType::Map);
    ASSERT_TRUE(map.ok());
    auto v = d.get(ROOT, "x");
    ASSERT_TRUE(v);
    // The key must show the id of the new object, not that of the list that was there before.
    EXPECT_EQ(std::get<Object>(*v), (Object{ObjType::Map, *map}));
    EXPECT_TRUE(d.keys(*map).empty());
    EXPECT_EQ(to_json(d), R"({"x":{}})");
}

TEST(crdt_Map, WritesRefuseWrongKindsAndBadText) {
    Document d(actor(1));
    auto list = *d.put_object(ROOT, "l", ObjType::List);
    auto text = *d.put_object(ROOT, "t", ObjType::Text);
    // Everything valid is committed first, so any trace of the refused writes below would show as
    // pending work or as new heads.
    d.commit();
    auto heads = d.heads();
    EXPECT_FALSE(d.put(list, "k", Scalar{true}).ok());
    // No object has this id.
    EXPECT_FALSE(d.put(ObjId{999, 0}, "k", Scalar{true}).ok());
    EXPECT_FALSE(d.insert(ROOT, 0, Scalar{true}).ok());
    // An empty list accepts an insert at index 0 only.
    EXPECT_FALSE(d.insert(list, 1, Scalar{true}).ok());
    EXPECT_FALSE(d.insert(text, 0, Scalar{true}).ok());
    EXPECT_FALSE(d.set(list, 0, Scalar{true}).ok());
    EXPECT_FALSE(d.delete_at(list, 0).ok());
    EXPECT_FALSE(d.splice_text(list, 0, 0, "x").ok());
    // A position past the end is refused, and so is a deletion longer than the text; neither is
    // cut down to fit.
    EXPECT_FALSE(d.splice_text(text, 1, 0, "x").ok());
    EXPECT_FALSE(d.splice_text(text, 0, 1, "").ok());
    // Bytes that are not valid UTF-8 are refused in a splice, in a key and in a value.
    EXPECT_FALSE(d.splice_text(text, 0, 0, "\xff").ok());
    EXPECT_FALSE(d.put(ROOT, "\xc0\xaf", Scalar{true}).ok());
    EXPECT_FALSE(d.put(ROOT, "k", Scalar{std::string("\xed\xa0\x80")}).ok());
    EXPECT_FALSE(d.increment(ROOT, "l", 1).ok());
    EXPECT_FALSE(d.has_pending());
    EXPECT_EQ(d.heads(), heads);
}

TEST(crdt_List, InsertSetDeleteByIndex) {
    Document d(actor(1));
    auto l = *d.put_object(ROOT, "l", ObjType::List);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(d.insert(l, d.length(l), Scalar{std::int64_t{i}}).ok());
    // From 0 to 4 the list becomes first,0,1,2,3,4; "mid" at index 3 then lands between 1 and 2;
    // deleting index 1 removes the 0. The index always counts the elements as they stand at that
    // moment.
    ASSERT_TRUE(d.insert(l, 0, Scalar{std::string("first")}).ok());
    ASSERT_TRUE(d.insert(l, 3, Scalar{std::string("mid")}).ok());
    ASSERT_TRUE(d.delete_at(l, 1).ok());
    ASSERT_TRUE(d.set(l, 0, Scalar{std::string("FIRST")}).ok());
    auto m = d.insert_object(l, d.length(l), ObjType::Map);
    ASSERT_TRUE(m.ok());
    ASSERT_TRUE(d.put(*m, "k", Scalar{true}).ok());
    EXPECT_EQ(to_json(d), R"({"l":["FIRST",1,"mid",2,3,4,{"k":true}]})");
    // Seven elements end at index 6, so index 7 reads as absent.
    EXPECT_FALSE(d.get(l, 7));
}

TEST(crdt_List, LongListsKeepOrderThroughChunkSplits) {
    // Appending splits the last chunk, which grows the position tree in place; other splits
    // rebuild it.
    struct Row {
        const char* name;
        int append_percent;  // inserts at the end; the others go anywhere
    };
    for (const Row& row : {Row{"random positions", 0}, Row{"mostly appended", 90}}) {
        SCOPED_TRACE(row.name);
        Document d(actor(1));
        auto l = *d.put_object(ROOT, "l", ObjType::List);
        // A plain vector gets the same inserts and deletes and says what the list must hold.
        std::vector<std::int64_t> model;
        std::uint64_t seed = 7;
        auto rnd = [&] {
            // A small generator with a fixed seed, so each run uses the same positions. The shift
            // drops the low bits, which repeat with short periods in this kind of generator.
            return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33;
        };
        for (int i = 0; i < 3000; ++i) {
            std::size_t n = model.size();
            // About one step in four deletes, so the list still grows overall and its chunks have
            // to split.
            if (n > 0 && rnd() % 4 == 0) {
                std::size_t at = rnd() % n;
                ASSERT_TRUE(d.delete_at(l, at).ok());
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            } else {
                // With 90, about nine inserts in ten go to the end; with 0, every insert takes any
                // place from 0 to n.
                std::size_t at =
                    static_cast<int>(rnd() % 100) < row.append_percent ? n : rnd() % (n + 1);
                ASSERT_TRUE(d.insert(l, at, Scalar{std::int64_t{i}}).ok());
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), i);
            }
            if (i % 500 == 0) d.commit();
            // A spot check on the way finds a wrong position near the step that caused it and not
            // only at the end.
            if (i % 97 == 0 && !model.empty()) {
                std::size_t at = rnd() % model.size();
                ASSERT_EQ(d.get(l, at), Value{Scalar{model[at]}}) << i;
            }
        }
        ASSERT_EQ(d.length(l), model.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(d.get(l, i), Value{Scalar{model[i]}}) << i;
        auto loaded = Document::load(d.save());
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(to_json(*loaded), to_json(d));
    }
}

TEST(crdt_Text, SplicesCountCodePoints) {
    // pos and del count code points of `start`, not bytes. In "after multibyte", position 2 lies
    // behind the two-byte character, so the first l is the one replaced.
    struct Row {
        const char* name;
        std::string start;
        std::size_t pos, del;
        std::string insert, want;
    };
    std::vector<Row> rows = {
        {"append", "abc", 3, 0, "d", "abcd"},
        {"prepend", "abc", 0, 0, "z", "zabc"},
        {"replace middle", "abcdef", 2, 2, "XY", "abXYef"},
        {"delete all", "abc", 0, 3, "", ""},
        {"delete first", "abc", 0, 1, "", "bc"},
        {"delete one inside", "abcd", 1, 1, "", "acd"},
        {"delete last", "abcd", 3, 1, "", "abc"},
        {"after multibyte", "h\xc3\xa9llo", 2, 1, "L", "h\xc3\xa9Llo"},
        {"astral",
         "a\xf0\x9f\x98\x80"
         "b",
         1, 1, "\xe2\x82\xac",
         "a\xe2\x82\xac"
         "b"},
        {"nothing", "abc", 1, 0, "", "abc"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        Document d(actor(1));
        auto t = *d.put_object(ROOT, "t", ObjType::Text);
        ASSERT_TRUE(d.splice_text(t, 0, 0, r.start).ok());
        ASSERT_TRUE(d.splice_text(t, r.pos, r.del, r.insert).ok());
        EXPECT_EQ(d.text(t), r.want);
        // The length must be in code points too, so it differs from the byte size of the text in
        // the multibyte rows.
        EXPECT_EQ(d.length(t), detail_count(r.want));
        auto loaded = Document::load(d.save());
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(loaded->text(t), r.want);
    }
}

// A rolled-back paste takes its elements out again, chunk by chunk, down to none.
TEST(crdt_Text, RolledBackPastesLeaveTheTextAsItWas) {
    Document d(actor(1));
    auto t = *d.put_object(ROOT, "t", ObjType::Text);
    d.commit();
    // 700 ASCII letters, so byte sizes and text lengths are the same number below.
    std::string big;
    for (int i = 0; i < 700; ++i) big += static_cast<char>('a' + i % 26);
    // The text before the paste is empty, very short, or as long as the paste itself.
    for (std::string before : {std::string(), std::string("xy"), big}) {
        SCOPED_TRACE(before.size());
        // Replaces whatever the previous round left, so each round starts from exactly `before`.
        ASSERT_TRUE(d.splice_text(t, 0, d.length(t), before).ok());
        d.commit();
        ASSERT_TRUE(d.splice_text(t, before.size() / 2, 0, big).ok());
        // A second insert at position 1 lands inside or beside the pasted run, so the rollback has
        // to undo more than one unbroken block.
        ASSERT_TRUE(d.splice_text(t, 1, 0, "Z").ok());
        d.rollback();
        EXPECT_EQ(d.text(t), before);
        // Reading correctly is not enough after the rollback: the text must also still take new
        // writes at its end.
        ASSERT_TRUE(d.splice_text(t, d.length(t), 0, "end").ok());
        EXPECT_EQ(d.text(t), before + "end");
        d.commit();
        auto loaded = Document::load(d.save());
        ASSERT_TRUE(loaded.ok());
        EXPECT_EQ(loaded->text(t), before + "end");
    }
}

TEST(crdt_Text, ClearedTextStaysAnEmptyTextObject) {
    Document d(actor(1));
    auto drafts = *d.put_object(ROOT, "drafts", ObjType::Map);
    auto t = *d.put_object(drafts, "c1", ObjType::Text);
    ASSERT_TRUE(d.splice_text(t, 0, 0, "hello").ok());
    d.commit();
    // Deletes all five characters, committed apart from their insertion, so the text is emptied by
    // a later change.
    ASSERT_TRUE(d.splice_text(t, 0, 5, "").ok());
    d.commit();
    auto v = d.get(drafts, "c1");
    ASSERT_TRUE(v);
    // The key must still hold a Text object and not read as absent.
    EXPECT_EQ(std::get<Object>(*v).type, ObjType::Text);
    EXPECT_EQ(d.text(t), "");
    EXPECT_EQ(to_json(d), R"({"drafts":{"c1":""}})");
}

TEST(crdt_Text, RandomSplicesMatchAPlainString) {
    // ASCII text is stored narrower than the rest: wider characters arriving in it later
    // must not change what it reads.
    struct Row {
        const char* name;
        int ascii_only_first;  // splices that use only ASCII before the others join in
    };
    for (const Row& row :
         {Row{"mixed from the start", 0}, Row{"ASCII first, then wider characters", 1000}}) {
        SCOPED_TRACE(row.name);
        Document d(actor(1));
        auto t = *d.put_object(ROOT, "t", ObjType::Text);
        // One element per code point, so its indexes match the positions the library counts.
        std::u32string model;
        std::uint64_t seed = 99;
        auto rnd = [&] {
            return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33;
        };
        const char32_t alphabet[] = {U'a', U'b', U'\u00e9', U'\u20ac', U'\U0001F600'};
        for (int i = 0; i < 2000; ++i) {
            std::size_t pos = rnd() % (model.size() + 1);
            // Cut down to what is left behind pos: with 5 characters, pos 4 and a draw of 3, one
            // is deleted. Asking the library for more would be refused.
            std::size_t del = std::min<std::size_t>(rnd() % 4, model.size() - pos);
            std::u32string ins;
            std::string ins8;
            for (std::size_t k = rnd() % 5; k > 0; --k) {
                // The first two letters of the alphabet are ASCII; until the row's limit only
                // those are drawn.
                char32_t c = alphabet[rnd() % (i < row.ascii_only_first ? 2 : 5)];
                ins += c;
                ins8 += to_utf8(c);
            }
            ASSERT_TRUE(d.splice_text(t, pos, del, ins8).ok());
            model.replace(pos, del, ins);
            // Commits at random points, so some splices share a change and others start a new one.
            if (rnd() % 3 == 0) d.commit();
        }
        std::string want;
        for (char32_t c : model) want += to_utf8(c);
        EXPECT_EQ(d.text(t), want);
        EXPECT_EQ(d.length(t), model.size());
    }
}

TEST(crdt_Changes, NoOpWritesLeaveHeadsAlone) {
    Document d(actor(1));
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("v")}).ok());
    auto t = *d.put_object(ROOT, "t", ObjType::Text);
    // Reading the heads commits what is pending, so both writes above become one change and the
    // explicit commit below finds nothing to do.
    auto heads = d.heads();
    EXPECT_EQ(heads.size(), 1u);
    d.commit();
    EXPECT_EQ(d.heads(), heads);
    // A put of the value already there, an empty splice and a delete of an absent key must not
    // create a change.
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("v")}).ok());
    ASSERT_TRUE(d.splice_text(t, 0, 0, "").ok());
    ASSERT_TRUE(d.delete_key(ROOT, "absent").ok());
    EXPECT_FALSE(d.has_pending());
    EXPECT_EQ(d.heads(), heads);
    // A different value does create one, which shows that the heads do move when the content does.
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("w")}).ok());
    EXPECT_NE(d.heads(), heads);
}

TEST(crdt_Changes, RevisionMovesWithTheContentOnly) {
    Document d(actor(1));
    Document other(actor(2));
    // Even two empty documents have different revisions, so a revision also tells documents apart.
    EXPECT_NE(d.revision(), other.revision());
    auto r = d.revision();
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("v")}).ok());
    EXPECT_NE(d.revision(), r);
    EXPECT_TRUE(d.has_pending());  // reading it commits nothing
    r = d.revision();
    (void)d.get(ROOT, "k");
    (void)d.heads();
    (void)d.save();
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("v")}).ok());  // changes nothing
    EXPECT_EQ(d.revision(), r);
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("w")}).ok());
    auto written = d.revision();
    EXPECT_NE(written, r);
    d.rollback();
    // After the rollback the revision is neither that of the undone write nor the one before it,
    // although the content is the old one again. A reader that saw the undone write therefore
    // notices that it must read again.
    EXPECT_NE(d.revision(), written);
    EXPECT_NE(d.revision(), r);
    r = d.revision();
    ASSERT_TRUE(other.put(ROOT, "o", Scalar{true}).ok());
    ASSERT_TRUE(d.merge(other).ok());
    EXPECT_NE(d.revision(), r);
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok());
    // Equal content does not mean an equal revision: a loaded document counts as a new one.
    EXPECT_NE(loaded->revision(), d.revision());
}

TEST(crdt_Changes, RollbackRestoresEveryKindOfWrite) {
    Document d(actor(1));
    auto l = *d.put_object(ROOT, "l", ObjType::List);
    auto t = *d.put_object(ROOT, "t", ObjType::Text);
    ASSERT_TRUE(d.insert(l, 0, Scalar{std::int64_t{1}}).ok());
    ASSERT_TRUE(d.splice_text(t, 0, 0, "hello world").ok());
    ASSERT_TRUE(d.put(ROOT, "c", Scalar{Counter{1}}).ok());
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("v")}).ok());
    d.commit();
    auto before = to_json(d);
    auto heads = d.heads();

    // These writes build on each other: "k" is changed and then deleted, the list gets a 0 in
    // front, its 1 becomes 5, the 0 goes again, and finally a map takes the list's key. The
    // rollback has to undo them all at once.
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("changed")}).ok());
    ASSERT_TRUE(d.put(ROOT, "new", Scalar{true}).ok());
    ASSERT_TRUE(d.delete_key(ROOT, "k").ok());
    ASSERT_TRUE(d.insert(l, 0, Scalar{std::int64_t{0}}).ok());
    ASSERT_TRUE(d.set(l, 1, Scalar{std::int64_t{5}}).ok());
    ASSERT_TRUE(d.delete_at(l, 0).ok());
    ASSERT_TRUE(d.splice_text(t, 2, 5, "XYZ").ok());
    ASSERT_TRUE(d.increment(ROOT, "c", 10).ok());
    auto m = *d.put_object(ROOT, "l", ObjType::Map);
    ASSERT_TRUE(d.put(m, "x", Scalar{true}).ok());
    EXPECT_TRUE(d.has_pending());
    d.rollback();
    EXPECT_FALSE(d.has_pending());
    EXPECT_EQ(to_json(d), before);
    EXPECT_EQ(d.heads(), heads);
    // An object made by the undone writes must be unknown by its id, not just out of sight.
    EXPECT_FALSE(d.object_type(m));

    // The next write takes the op ids the rolled-back ones had, and still converges.
    ASSERT_TRUE(d.put(ROOT, "k", Scalar{std::string("after")}).ok());
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(to_json(*loaded), to_json(d));
}

TEST(crdt_Changes, TransactionLandsWholeOrNotAtAll) {
    Document d(actor(1));
    {
        // This transaction leaves its scope without a commit, which takes both writes back and
        // leaves no change behind.
        Transaction tx(d);
        ASSERT_TRUE(d.put(ROOT, "a", Scalar{true}).ok());
        ASSERT_TRUE(d.put(ROOT, "b", Scalar{true}).ok());
    }
    EXPECT_EQ(to_json(d), "{}");
    EXPECT_TRUE(d.heads().empty());
    {
        Transaction tx(d);
        ASSERT_TRUE(d.put(ROOT, "a", Scalar{true}).ok());
        ASSERT_TRUE(d.put(ROOT, "b", Scalar{true}).ok());
        // Both writes land together as a single change.
        tx.commit();
    }
    EXPECT_EQ(to_json(d), R"({"a":true,"b":true})");
    EXPECT_EQ(d.changes_since({}).size(), 1u);
}

TEST(crdt_Changes, CounterIncrements) {
    Document d(actor(1));
    ASSERT_TRUE(d.put(ROOT, "c", Scalar{Counter{2}}).ok());
    // One increment shares a change with the counter and the other follows in a later change, so
    // loading has to add up both: 2 + 5 - 1 = 6.
    ASSERT_TRUE(d.increment(ROOT, "c", 5).ok());
    d.commit();
    ASSERT_TRUE(d.increment(ROOT, "c", -1).ok());
    EXPECT_EQ(d.get(ROOT, "c"), Value{Scalar{Counter{6}}});
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->get(ROOT, "c"), Value{Scalar{Counter{6}}});
}

}  // namespace
}  // namespace crdt
namespace crdt {
namespace {

// A reader that kept what it read at some revision finds what changed since without a walk.
TEST(crdt_Changes, AChangeStampsItsObjectAndEveryObjectAroundItAndNothingBeside) {
    // The root holds the list and "other"; the list holds first and second; second holds the text.
    // A write to the text must stamp the path text, second, list, root and leave first and other
    // alone.
    Document d(actor(1));
    ObjId list = d.put_object(ROOT, "list", ObjType::List).value();
    ObjId first = d.insert_object(list, 0, ObjType::Map).value();
    ObjId second = d.insert_object(list, 1, ObjType::Map).value();
    ObjId text = d.put_object(second, "text", ObjType::Text).value();
    ObjId other = d.put_object(ROOT, "other", ObjType::Map).value();
    d.commit();
    auto read_at = d.revision();

    ASSERT_TRUE(d.splice_text(text, 0, 0, "hi").ok());
    for (ObjId changed : {text, second, list, ROOT}) EXPECT_GT(d.changed_at(changed), read_at);
    for (ObjId same : {first, other}) EXPECT_LE(d.changed_at(same), read_at);
    EXPECT_EQ(d.changed_children(list, read_at), std::vector<ObjId>{second});
    // A write inside an element does not count as replacing it: replaced_at moves when the list's
    // own elements do, as with the delete further down.
    EXPECT_LE(d.replaced_at(list), read_at);

    // Taken back, the change still counts as one: the content moved twice.
    d.rollback();
    EXPECT_GT(d.changed_at(second), read_at);

    // A change from another writer stamps the same way once merged.
    Document peer = d.fork(actor(2));
    auto before_merge = d.revision();
    ASSERT_TRUE(peer.put(first, "pinned", true).ok());
    ASSERT_TRUE(peer.delete_at(list, 1).ok());
    ASSERT_TRUE(d.merge(peer).ok());
    EXPECT_GT(d.changed_at(first), before_merge);
    EXPECT_GT(d.replaced_at(list), before_merge);
    auto children = d.changed_children(list, before_merge);
    ASSERT_TRUE(children.has_value());
    // The deleted element is not reported as a changed child; only replaced_at tells of it.
    EXPECT_EQ(*children, std::vector<ObjId>{first});

    // So does an element made and written in one change of another writer's.
    Document writer = d.fork(actor(3));
    auto before_new = d.revision();
    ObjId theirs = writer.insert_object(list, writer.length(list), ObjType::Map).value();
    ASSERT_TRUE(writer.put(theirs, "id", std::string("m")).ok());
    ObjId their_text = writer.put_object(theirs, "text", ObjType::Text).value();
    ASSERT_TRUE(writer.splice_text(their_text, 0, 0, "hello").ok());
    ASSERT_TRUE(d.merge(writer).ok());
    // Their ids name their actor by their table: find the objects here.
    auto objects = d.list_objects(list);
    // The writer appended its element, so it is the last one here.
    ASSERT_TRUE(!objects.empty() && objects.back().has_value());
    ObjId made = objects.back()->id;
    auto text_value = d.get(made, "text");
    ASSERT_TRUE(text_value && std::holds_alternative<Object>(*text_value));
    ObjId made_text = std::get<Object>(*text_value).id;
    for (ObjId changed : {made_text, made, list, ROOT})
        EXPECT_GT(d.changed_at(changed), before_new);
    EXPECT_LE(d.changed_at(first), before_new);
    EXPECT_EQ(d.changed_children(list, before_new), std::vector<ObjId>{made});

    // A loaded document, whose objects the load placed, stamps the same way.
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    auto loaded_at = loaded->revision();
    ASSERT_TRUE(loaded->splice_text(made_text, 0, 0, "x").ok());
    for (ObjId changed : {made_text, made, list, ROOT})
        EXPECT_GT(loaded->changed_at(changed), loaded_at);
    // The old text lies in the deleted element, yet its id still answers and it is not stamped.
    for (ObjId same : {first, other, text}) EXPECT_LE(loaded->changed_at(same), loaded_at);
    EXPECT_EQ(loaded->changed_children(list, loaded_at), std::vector<ObjId>{made});
}

TEST(crdt_Changes, AListThatForgotHowFarBackSaysSoAndListsItsElementsObjects) {
    Document d(actor(1));
    ObjId list = d.put_object(ROOT, "list", ObjType::List).value();
    ASSERT_TRUE(d.insert(list, 0, std::string("a scalar")).ok());
    d.commit();
    auto read_at = d.revision();
    std::vector<ObjId> made;
    // More element changes than the list keeps track of.
    for (int i = 0; i < 300; ++i) {
        made.push_back(d.insert_object(list, d.length(list), ObjType::Map).value());
        ASSERT_TRUE(d.put(made.back(), "n", std::int64_t{i}).ok());
    }
    // No value means that the list cannot say what changed since then, so a reader has to go
    // through all of it. That differs from an empty vector, which would say that nothing changed.
    EXPECT_FALSE(d.changed_children(list, read_at).has_value());
    auto recent = d.revision();
    ASSERT_TRUE(d.put(made[7], "n", std::int64_t{-1}).ok());
    // From a recent revision it answers again, and just with the one element written since.
    EXPECT_EQ(d.changed_children(list, recent), std::vector<ObjId>{made[7]});

    auto objects = d.list_objects(list);
    // One entry for each element, so positions match the list: the scalar at index 0 has an empty
    // entry and the first map is at index 1.
    ASSERT_EQ(objects.size(), 301u);
    EXPECT_FALSE(objects[0].has_value());
    EXPECT_EQ(objects[1], (Object{ObjType::Map, made[0]}));
    // The root is a map, and for anything but a list the result is empty.
    EXPECT_TRUE(d.list_objects(ROOT).empty());
}

}  // namespace
}  // namespace crdt
