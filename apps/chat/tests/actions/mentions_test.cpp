/*
 * Tests extract_mentions, which finds "@name" in a message for a list of known people and returns
 * a user, start and length for each hit. One table gives the text, the people and the expected
 * mentions, and a loop compares whole lists, so order matters as well. PrintTo sits in the
 * namespace of Mention because the test library finds it by the type of its argument.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "actions/mentions.hpp"

namespace model {
// Readable failures: "u_alice@3+6".
inline void PrintTo(const Mention& m, std::ostream* out) {
    *out << m.user << "@" << m.start << "+" << m.len << (m.is_agent ? " (agent)" : "");
}
}  // namespace model

namespace actions {
namespace {

using model::Mention;

// Start and length count UTF-8 bytes and include the at sign. In "@alice— @bob😀" the first name
// takes 6 bytes, the dash 3 and the space 1, so "@bob" starts at 10 with length 4.
struct MentionRow {
    std::string name;
    std::string text;
    // The order matters when names are equally long: with sam listed before Sam, "@sam" goes to
    // the first. Otherwise the longer matching name wins, wherever it stands in the list.
    std::vector<KnownPerson> people;
    std::vector<Mention> expected;
};

const KnownPerson kAlice{"u_alice", "alice", false};
const KnownPerson kBob{"u_bob", "bob", false};
const KnownPerson kAnn{"u_ann", "Ann", false};
const KnownPerson kAnnLee{"u_annlee", "Ann Lee", false};
const KnownPerson kAgent{"u_bot", "Helper", true};

// An at sign counts at the start of the text or after white space, and the name must not run on
// into a letter or digit, Unicode ones included. Case is ignored unless lowercasing changes the
// byte length of the text, since offsets would then shift. İ grows from 2 bytes to 3, so "İstanbul
// @Alice" is matched exactly and misses alice. After a hit the search goes on behind it: "@a @b x"
// gives "a @b" and no separate b.
TEST(actions_Mentions, BoundaryTable) {
    const std::vector<MentionRow> rows = {
        {"comma after the name", "hi @alice, there", {kAlice}, {{"u_alice", 3, 6, false}}},
        {"at the very start", "@alice", {kAlice}, {{"u_alice", 0, 6, false}}},
        {"full stop and question mark",
         "@alice. @bob?",
         {kAlice, kBob},
         {{"u_alice", 0, 6}, {"u_bob", 8, 4}}},
        {"a dash and an emoji end a name",
         "@alice— @bob😀",
         {kAlice, kBob},
         {{"u_alice", 0, 6}, {"u_bob", 10, 4}}},
        {"a letter after the name", "hi @alicex", {kAlice}, {}},
        {"an accented letter after the name", "hi @aliceé", {kAlice}, {}},
        {"a digit after the name", "hi @alice2", {kAlice}, {}},
        {"a non-ASCII digit after the name", "hi @alice٣", {kAlice}, {}},
        {"a vulgar fraction is numeric", "hi @alice½", {kAlice}, {}},
        {"a letter before the at sign", "mail bob@alice", {kAlice}, {}},
        {"a digit before the at sign", "1@alice", {kAlice}, {}},
        {"a doubled at sign", "@@alice", {kAlice}, {}},
        {"no-break space before the at sign", "hi\u00A0@alice", {kAlice}, {{"u_alice", 4, 6}}},
        {"ideographic space before the at sign", "\u3000@alice", {kAlice}, {{"u_alice", 3, 6}}},
        {"the agent flag is carried", "ask @Helper", {kAgent}, {{"u_bot", 4, 7, true}}},
        {"the longer of two prefix names wins",
         "@Ann Lee hi",
         {kAnn, kAnnLee},
         {{"u_annlee", 0, 8}}},
        {"the shorter still matches alone", "@Ann hi", {kAnnLee, kAnn}, {{"u_ann", 0, 4}}},
        {"the shorter matches where the longer runs on",
         "@Ann Leex",
         {kAnn, kAnnLee},
         {{"u_ann", 0, 4}}},
        {"equal lengths keep the input order",
         "@sam",
         {{"u_s1", "sam", false}, {"u_s2", "Sam", false}},
         {{"u_s1", 0, 4}}},
        {"ASCII capitals still match", "hi @ALICE!", {kAlice}, {{"u_alice", 3, 6}}},
        {"the name's case does not matter either", "@ann", {kAnn}, {{"u_ann", 0, 4}}},
        {"Unicode case mapping, not ASCII",
         "@ΣΟΦΙΑ",
         {{"u_sofia", "Σοφια", false}},
         {{"u_sofia", 0, 11}}},
        {"İ switches the text to case-sensitive matching", "İstanbul @Alice", {kAlice}, {}},
        {"case-sensitive matching still finds exact names",
         "İstanbul @alice",
         {kAlice},
         {{"u_alice", 10, 6}}},
        {"a name with İ matches as written",
         "hi @İlker",
         {{"u_ilker", "İlker", false}},
         {{"u_ilker", 3, 7}}},
        {"a name with İ is skipped when case is ignored",
         "hi @ilker",
         {{"u_ilker", "İlker", false}},
         {}},
        // İ grows by a byte when lowercased and the ohm sign shrinks by one: the total stays.
        {"characters that grow and shrink leave matching exact",
         "İ @Alice \u2126",
         {{"u_a", "Alice", false}},
         {{"u_a", 3, 6}}},
        {"an empty name never matches", "@ @x @", {{"u_empty", "", false}}, {}},
        {"an empty name does not hide others",
         "@alice",
         {{"u_empty", "", false}, kAlice},
         {{"u_alice", 0, 6}}},
        {"several mentions in order",
         "@bob and @alice and @bob",
         {kAlice, kBob},
         {{"u_bob", 0, 4}, {"u_alice", 9, 6}, {"u_bob", 20, 4}}},
        {"a name may contain an at sign",
         "@a @b x",
         {{"u_ab", "a @b", false}, {"u_b", "b", false}},
         {{"u_ab", 0, 5}}},
        {"no people", "@alice", {}, {}},
        {"ill-formed bytes after the name are not part of it", "@alice\x80", {kAlice}, {}},
        {"ill-formed bytes before the at sign are not white space", "\xFF@alice", {kAlice}, {}},
    };
    for (const MentionRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(extract_mentions(row.text, row.people), row.expected);
    }
}

}  // namespace
}  // namespace actions
