/*
 * Stores fields directly, often missing, of the wrong kind or out of range, and checks what the
 * readers make of them. The common rule is that a bad value reads as a default or is skipped, and
 * reading never fails as a whole. Lists must also come back in a fixed order whatever the order of
 * writing. The last test calls the comparison functions and predicates on plain values, without a
 * document.
 */
#include <limits>

#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;

// Appends an empty message map, creating the enclosing map and list if needed. It bypasses apply,
// so a test can store what a send would not, and it does not create the channel's own entry.
ObjId raw_message(crdt::Document& d, const std::string& channel) {
    return append_map(d, ensure_list(d, ensure_map(d, ROOT, "messages"), channel), "test");
}

TEST(doc_Readers, ChannelFieldsKindsAndWrongKinds) {
    crdt::Document d;
    ObjId channels = ensure_map(d, ROOT, "channels");
    ObjId plain = ensure_map(d, channels, "c_plain");  // no fields at all
    (void)plain;
    // Kind words are matched by case, so "Voice" is unknown and reads as Text, just as a missing
    // kind does.
    ObjId capital = ensure_map(d, channels, "c_capital");
    put_string(d, capital, "kind", "Voice");
    ObjId voice = ensure_map(d, channels, "c_voice");
    put_string(d, voice, "kind", "voice");
    put_int(d, voice, "name", 5);             // wrong kind reads as missing
    put_string(d, voice, "archived", "yes");  // likewise
    put_int(d, channels, "c_scalar", 1);      // not a map: skipped

    auto read = read_channels(d);
    // Three of the four entries: the one that is a plain number is left out of the list, and
    // reading it by id gives nothing.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read_channel(d, "c_plain")->kind, model::ChannelKind::Text);
    EXPECT_EQ(read_channel(d, "c_capital")->kind, model::ChannelKind::Text);
    Channel v = *read_channel(d, "c_voice");
    EXPECT_EQ(v.kind, model::ChannelKind::Voice);
    EXPECT_EQ(v.name, "");
    EXPECT_FALSE(v.archived);
    EXPECT_EQ(v.unread, 0u);
    EXPECT_EQ(read_channel(d, "c_scalar"), std::nullopt);
    EXPECT_EQ(read_channel(d, "c_none"), std::nullopt);
}

TEST(doc_Readers, OrdersReadAsU32AndTiesKeepKeyOrder) {
    crdt::Document d;
    text_channel(d, "c_b", "cat", 1);
    text_channel(d, "c_a", "cat", 1);
    text_channel(d, "c_last", "cat", 0);
    ObjId channels = *get_map(d, ROOT, "channels");
    // Orders are read as unsigned 32-bit values, so -1 wraps to 4,294,967,295 and the channel
    // moves from first to last.
    put_int(d, *get_map(d, channels, "c_last"), "order", -1);
    text_channel(d, "c_first", "cat", 0);
    ObjId float_order = *get_map(d, channels, "c_first");
    ASSERT_TRUE(d.put(float_order, "order", crdt::Scalar{0.7}).ok());  // truncates to 0

    auto read = read_channels(d);
    std::vector<std::string> ids;
    for (const Channel& c : read) ids.push_back(c.id);
    // c_a and c_b share order 1 and come back by key, although c_b was written first.
    EXPECT_EQ(ids, (std::vector<std::string>{"c_first", "c_a", "c_b", "c_last"}));
    EXPECT_EQ(read.back().order, 4'294'967'295u);
}

// Groups are sorted by number of distinct users, then by emoji bytes. In the first row both emoji
// are stored twice, but the thumbs-up comes from one user both times, so it counts 1 and falls
// behind the heart with 2.
TEST(doc_Readers, ReactionsGroupByEmojiWithoutDuplicates) {
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> stored;  // emoji, user
        std::vector<ReactionGroup> expected;
    };
    const std::vector<Row> rows = {
        {"larger group first, duplicates vanish",
         {{"👍", "a"}, {"❤", "b"}, {"👍", "a"}, {"❤", "c"}},
         {{"❤", {"b", "c"}}, {"👍", {"a"}}}},
        {"equal counts by emoji bytes", {{"b", "x"}, {"a", "y"}}, {{"a", {"y"}}, {"b", {"x"}}}},
        {"empty emoji ignored, empty user counted once",
         {{"", "a"}, {"x", ""}, {"x", ""}},
         {{"x", {""}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        ObjId m = raw_message(d, "c");
        ObjId list = ensure_list(d, m, "reactions");
        for (const auto& [emoji, user] : row.stored) {
            ObjId e = append_map(d, list, "test");
            put_string(d, e, "emoji", emoji);
            put_string(d, e, "user", user);
        }
        auto messages = read_messages(d, "c");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].reactions, row.expected);
    }
}

TEST(doc_Readers, MessagePartsAndOlderForms) {
    crdt::Document d;
    ObjId m = raw_message(d, "c");
    put_string(d, m, "id", "m_1");
    put_string(d, m, "parent", "");
    ObjId mentions = ensure_list(d, m, "mentions");
    // A mention without a user is dropped entirely, so the list read below has one entry and not
    // two.
    ObjId nobody = append_map(d, mentions, "test");
    put_string(d, nobody, "user", "");
    ObjId negative = append_map(d, mentions, "test");
    put_string(d, negative, "user", "u_b");
    // A negative start is raised to 0 while the length stays 4.
    put_int(d, negative, "start", -5);
    put_int(d, negative, "len", 4);
    put_bool(d, negative, "agent", true);
    ObjId attachment = ensure_map(d, m, "attachment");
    put_string(d, attachment, "kind", "image");
    // The older "path" key fills the field that otherwise holds the blob id. The name and height
    // are not stored and read as "" and 0.
    put_string(d, attachment, "path", "pelk-demo://call-grid");
    put_int(d, attachment, "w", 640);
    // Text that does not parse as JSON reads as no reference; the rest of the message survives.
    put_string(d, m, "reference", "{not json");
    ASSERT_TRUE(
        d.insert(*get_list(d, *get_map(d, ROOT, "messages"), "c"), 1, crdt::Scalar{std::int64_t{3}})
            .ok());

    auto messages = read_messages(d, "c");
    ASSERT_EQ(messages.size(), 1u);  // the scalar element is skipped
    const Message& read = messages[0];
    EXPECT_EQ(read.channel, "c");
    EXPECT_EQ(read.parent, std::nullopt);
    EXPECT_EQ(read.mentions, (std::vector<model::Mention>{{"u_b", 0, 4, true}}));
    EXPECT_EQ(read.attachment,
              (model::Attachment{model::Attachment::Image{"", "pelk-demo://call-grid", 640, 0}}));
    EXPECT_EQ(read.reference, std::nullopt);
    EXPECT_EQ(read.work, std::nullopt);
    // The count has to skip the stray number too, or it would disagree with the list that was
    // read.
    EXPECT_EQ(top_level_count(d, "c"), 1u);
    EXPECT_EQ(read_message(d, "c", "m_1")->id, "m_1");
}

// Unread is the number of top-level messages minus the mark, held within 0 and the 32-bit maximum.
// Three messages with a mark of -2 give 5, and a mark of 10 gives 0. Subtracting the smallest
// 64-bit mark would overflow signed arithmetic, so that row must saturate. The reply m_r never
// counts.
TEST(doc_Readers, UnreadCountsTopLevelMessagesAndSaturates) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> mark;
        std::uint32_t expected;
    };
    const std::vector<Row> rows = {
        {"no mark", std::nullopt, 3},
        {"partly read", 1, 2},
        {"mark above the count", 10, 0},
        {"negative mark", -2, 5},
        {"smallest mark saturates", std::numeric_limits<std::int64_t>::min(), 4'294'967'295u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        text_channel(d, "c");
        run(d, send("c", "m_1"));
        run(d, send("c", "m_2"));
        run(d, send("c", "m_3"));
        run(d, send("c", "m_r", "reply", "m_1"));
        if (row.mark) mark_read(d, "c", "u_me", *row.mark);
        EXPECT_EQ(unread_count(d, "c", "u_me"), row.expected);
    }
    // A channel that does not exist has nothing unread and a mark of 0.
    crdt::Document d;
    EXPECT_EQ(unread_count(d, "c_none", "u_me"), 0u);
    EXPECT_EQ(read_mark(d, "c_none", "u_me"), 0);
}

// Words are matched by case, and anything unknown, the empty word included, reads as Online.
TEST(doc_Readers, PresenceWordsAreExact) {
    const std::vector<std::pair<std::string, PresenceStatus>> rows = {
        {"online", PresenceStatus::Online}, {"idle", PresenceStatus::Idle},
        {"dnd", PresenceStatus::Dnd},       {"offline", PresenceStatus::Offline},
        {"Idle", PresenceStatus::Online},   {"", PresenceStatus::Online},
    };
    for (const auto& [word, status] : rows) {
        SCOPED_TRACE(word);
        EXPECT_EQ(PresenceStatus::from_str(word), status);
    }
    EXPECT_EQ(PresenceStatus::as_str(PresenceStatus::Dnd), "dnd");
}

TEST(doc_Readers, PeopleKeepKeyOrderAndReadDefaults) {
    crdt::Document d;
    put_person(d, "u_b", "Bea", "BE", 3, PresenceStatus::Idle);
    ObjId users = *get_map(d, ROOT, "users");
    // Written after u_b but expected before it, since people come back in key order.
    ObjId agent = ensure_map(d, users, "u_a");
    put_bool(d, agent, "agent", true);
    put_string(d, agent, "status", "busy");
    // A negative colour index reads as 0; unlike a channel's order it does not wrap.
    put_int(d, agent, "color_idx", -4);
    auto people = read_people(d);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[0], (Person{"u_a", "", "", 0, PresenceStatus::Online, true}));
    EXPECT_EQ(people[1], (Person{"u_b", "Bea", "BE", 3, PresenceStatus::Idle, false}));
}

TEST(doc_Readers, CallMembersTalkingFirstThenById) {
    crdt::Document d;
    join_call(d, "c_v", "u_a");
    // Setting a state or a ticket creates the member when it has not joined, so u_z and u_m appear
    // without join_call.
    set_call_state(d, "c_v", "u_z", true, false, false, false);
    // An empty ticket is stored but reads as no ticket.
    set_call_ticket(d, "c_v", "u_a", "");
    set_call_ticket(d, "c_v", "u_m", "sim://local");
    auto members = read_voice_members(d, "c_v");
    ASSERT_EQ(members.size(), 3u);
    // u_z comes first because it is talking, despite having the last id; u_a and u_m then follow
    // by id.
    EXPECT_EQ(members[0].user, "u_z");
    EXPECT_EQ(members[1].user, "u_a");
    EXPECT_EQ(members[1].ticket, std::nullopt);
    EXPECT_EQ(members[2].ticket, "sim://local");
    EXPECT_EQ(read_voice_member(d, "c_v", "u_z")->talking, true);
}

TEST(doc_Readers, OrdersAndPredicates) {
    // Both people have the same name, so the name alone cannot decide their order. In the pane,
    // being in a call outranks presence: the offline person in "Lounge" comes before the online
    // one.
    Person a{"u_2", "Ann", "", 0, PresenceStatus::Offline, false};
    Person b{"u_1", "Ann", "", 0, PresenceStatus::Online, false};
    EXPECT_TRUE(person_before(b, a));
    EXPECT_TRUE(people_pane_before({a, "Lounge"}, {b, std::nullopt}));      // in a call first
    EXPECT_TRUE(people_pane_before({b, std::nullopt}, {a, std::nullopt}));  // then by presence
    Channel busy, quiet;
    // Unread messages outweigh the channel order: 3 unread at order 9 comes before none at order
    // 0.
    busy.unread = 3, busy.order = 9;
    quiet.unread = 0, quiet.order = 0;
    EXPECT_TRUE(inbox_before(busy, quiet));
    // Case is ignored. By plain bytes "Beta.png" would come first, since capitals sort before
    // small letters.
    EXPECT_TRUE(entry_before("alpha.png", "Beta.png"));
    EXPECT_FALSE(entry_before("Beta.png", "alpha.png"));
    // The number is compared before the text: s3 with 0 precedes s1 with 1, and s2 and s1, both 1,
    // fall back to "a" before "b".
    model::AgentStep s1{"b", 1, "", "", {}}, s2{"a", 1, "", "", {}}, s3{"a", 0, "", "", {}};
    EXPECT_TRUE(step_before(s3, s1));
    EXPECT_TRUE(step_before(s2, s1));
    std::vector<Workspace> workspaces{
        {"ws_a", "", "", 0, 0}, {"ws_b", "", "", 0, 1}, {"ws_c", "", "", 0, 2}};
    // The chosen workspace moves to the front and the others keep their order. Checking that ws_a
    // is second rules out a plain swap, which would put ws_b there.
    put_workspace_first(workspaces, "ws_c");
    EXPECT_EQ(workspaces[0].id, "ws_c");
    EXPECT_EQ(workspaces[1].id, "ws_a");
    Message reply;
    reply.parent = "m_1";
    EXPECT_TRUE(is_reply_to(reply, "m_1"));
    // A message without a parent is not a reply to the empty id, so top-level messages are never
    // gathered as replies to "".
    EXPECT_FALSE(is_reply_to(Message{}, ""));
    Channel voice;
    // A voice channel belongs to its category but is not among the text channels of it.
    voice.workspace = "ws", voice.category = "cat", voice.kind = model::ChannelKind::Voice;
    EXPECT_TRUE(is_channel_of_category(voice, "ws", "cat"));
    EXPECT_FALSE(is_text_channel_of_category(voice, "ws", "cat"));
    EXPECT_TRUE(reaction_has_user({"x", {"u_a"}}, "u_a"));
}

}  // namespace
}  // namespace doc
