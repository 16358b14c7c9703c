/*
 * Checks the typed helpers that read and write single values in a CRDT document, along with the
 * drafts and the seeded flag built on them. The getters answer nullopt for a missing key, an
 * unknown object or a value of another kind, whereas the ensure helpers replace a value of another
 * kind. Each test starts from an empty document and reads back through the helpers, so writers and
 * readers are checked against each other.
 */
#include <cmath>
#include <limits>

#include "fixture.hpp"

namespace doc {
namespace {

TEST(doc_Access, GetIntReadsEveryIntegerKindAndTruncatesFloats) {
    struct Row {
        const char* name;
        crdt::Scalar stored;
        std::optional<std::int64_t> expected;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Floats are cut towards zero, so -2.9 gives -2 and not -3. Converting NaN or a double outside
    // the int64 range is undefined in C++, so those cases have to be settled before any cast: 1e30
    // becomes the maximum and NaN is absent.
    const std::vector<Row> rows = {
        {"signed", std::int64_t{-7}, -7},
        {"unsigned", std::uint64_t{42}, 42},
        {"unsigned beyond i64 saturates", std::uint64_t{std::numeric_limits<std::uint64_t>::max()},
         max},
        {"counter", crdt::Counter{5}, 5},
        {"timestamp", crdt::Timestamp{1234}, 1234},
        {"float 2.9", 2.9, 2},
        {"float -2.9", -2.9, -2},
        {"float beyond i64 saturates", 1e30, max},
        {"float below i64 saturates", -1e30, min},
        {"infinity saturates", std::numeric_limits<double>::infinity(), max},
        {"NaN is absent", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {"digits in a text are absent", std::string("12"), std::nullopt},
        {"boolean is absent", true, std::nullopt},
        {"null is absent", crdt::Null{}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        ASSERT_TRUE(d.put(ROOT, "k", row.stored).ok());
        EXPECT_EQ(get_int(d, ROOT, "k"), row.expected);
    }
    crdt::Document d;
    EXPECT_EQ(get_int(d, ROOT, "missing"), std::nullopt);
    EXPECT_EQ(get_int(d, ObjId{99, 7}, "k"), std::nullopt);  // unknown object
}

// A string stored as a plain value and an editable Text object are read by different getters, and
// neither getter converts the other kind.
TEST(doc_Access, TextValuesAndTextObjectsAreDistinctKinds) {
    crdt::Document d;
    put_string(d, ROOT, "value", "plain");
    ObjId text = ensure_text(d, ROOT, "object");
    splice(d, text, 0, 0, "spliced");
    EXPECT_EQ(get_string(d, ROOT, "value"), "plain");
    EXPECT_EQ(get_text(d, ROOT, "value"), std::nullopt);
    EXPECT_EQ(get_text(d, ROOT, "object"), "spliced");
    EXPECT_EQ(get_string(d, ROOT, "object"), std::nullopt);
    EXPECT_EQ(get_bool(d, ROOT, "value"), std::nullopt);
    EXPECT_EQ(get_map(d, ROOT, "object"), std::nullopt);
    EXPECT_EQ(get_list(d, ROOT, "object"), std::nullopt);
}

TEST(doc_Access, EnsureReplacesAValueOfAnotherKind) {
    crdt::Document d;
    ObjId list = ensure_list(d, ROOT, "k");
    EXPECT_EQ(ensure_list(d, ROOT, "k"), list);  // kept when it is already a list
    // Asking for a map under a key that holds a list drops the list, and the new map starts empty.
    ObjId map = ensure_map(d, ROOT, "k");
    EXPECT_EQ(get_list(d, ROOT, "k"), std::nullopt);
    EXPECT_EQ(get_map(d, ROOT, "k"), map);
    EXPECT_TRUE(map_keys(d, map).empty());
    put_int(d, ROOT, "n", 3);
    ObjId text = ensure_text(d, ROOT, "n");
    EXPECT_EQ(get_text(d, ROOT, "n"), "");
    EXPECT_EQ(get_text_object(d, ROOT, "n"), text);
}

TEST(doc_Access, DraftsReplaceATextValueAndStayWhenCleared) {
    crdt::Document d;
    EXPECT_EQ(read_draft(d, "c_1"), "");
    ObjId drafts = ensure_map(d, ROOT, "drafts");
    // A draft must be a Text object. A plain string under its key reads as empty, and the next
    // write_draft replaces it.
    put_string(d, drafts, "c_1", "not a Text object");
    EXPECT_EQ(read_draft(d, "c_1"), "");
    write_draft(d, "c_1", "hello wörld");
    EXPECT_EQ(read_draft(d, "c_1"), "hello wörld");
    write_draft(d, "c_1", "hello world");
    EXPECT_EQ(read_draft(d, "c_1"), "hello world");
    clear_draft(d, "c_1");
    EXPECT_EQ(read_draft(d, "c_1"), "");
    // Clearing empties the Text object but keeps it under its key.
    EXPECT_TRUE(get_text_object(d, drafts, "c_1").has_value());
    EXPECT_EQ(read_draft(d, "c_1::t::m_1"), "");
}

TEST(doc_Access, SeededFlagReadsOnlyATrueBoolean) {
    crdt::Document d;
    EXPECT_FALSE(is_seeded(d));
    // The word "true" as a string must not count; the boolean written afterwards replaces it under
    // the same key.
    put_string(d, ROOT, "seeded", "true");
    EXPECT_FALSE(is_seeded(d));
    put_bool(d, ROOT, "seeded", true);
    EXPECT_TRUE(is_seeded(d));
}

}  // namespace
}  // namespace doc
