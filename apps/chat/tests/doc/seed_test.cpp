/*
 * Runs the starter seed, the demo seed and the demo path migration against fresh in-memory
 * documents and checks the result through the readers and raw map lookups. The seed tests cover
 * the content, the single change each seed makes, and the "seeded" flag that turns later seeds
 * into no-ops. The migration tests write raw message maps through a fixture, call
 * migrate_demo_paths and see whether "path" has gone from each attachment. Its two limits per run,
 * 32 rewrites and 256 entries, are probed with lists just large enough to pass them.
 */
#include "doc/seed.hpp"
#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;

std::vector<std::string> ids_of(const std::vector<Message>& messages) {
    std::vector<std::string> ids;
    for (const Message& m : messages) ids.push_back(m.id);
    return ids;
}

TEST(doc_Seed, StarterSeedContent) {
    crdt::Document d;
    seed_minimal(d, "u_local", "Jane Doe", "JD");
    EXPECT_TRUE(is_seeded(d));
    EXPECT_EQ(
        read_people(d),
        (std::vector<Person>{{"u_local", "Jane Doe", "JD", 0, PresenceStatus::Online, false}}));
    EXPECT_EQ(read_workspaces(d),
              (std::vector<Workspace>{{"ws_home", "My Workspace", "MW", 0, 0}}));
    EXPECT_EQ(read_categories(d),
              (std::vector<Category>{{"cat_home_text", "ws_home", "Channels", 0, false},
                                     {"cat_home_voice", "ws_home", "Voice", 1, false}}));
    auto channels = read_channels(d);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], (Channel{"c_general", "ws_home", "cat_home_text", "general", "", 0, 0,
                                    model::ChannelKind::Text, false}));
    EXPECT_EQ(channels[1].id, "c_lounge");
    EXPECT_EQ(channels[1].kind, model::ChannelKind::Voice);
    // A voice channel also needs its own map under "voice", where its call members are kept; the
    // seed has to create it along with the channel.
    EXPECT_TRUE(get_map(d, *get_map(d, ROOT, "voice"), "c_lounge"));
    // Normal running then writes the identity's own colour over the seed's 0.
    EXPECT_TRUE(upsert_person(d, "u_local", "Jane Doe", "JD", 6, PresenceStatus::Online));
    EXPECT_EQ(read_person(d, "u_local")->color_idx, 6u);
}

TEST(doc_Seed, EachSeedIsOneChangeAndRunsOnce) {
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "starter");
        crdt::Document d;
        // The draft is committed before heads() is taken, so changes_since counts the seed's work
        // alone. It also shows that a document which already holds other data is still seeded.
        write_draft(d, "c_x", "typed before");
        d.commit();
        auto before = d.heads();
        if (demo)
            seed_demo(d);
        else
            seed_minimal(d, "u_me", "You", "YO");
        // The seed commits its own work: nothing may be left pending, and all its writes have to
        // land in one change.
        EXPECT_FALSE(d.has_pending());
        EXPECT_EQ(d.changes_since(before).size(), 1u);
        // Both seeds are tried after either one, so the flag set by the starter seed must also
        // block the demo seed and the other way round.
        EXPECT_TRUE(leaves_unchanged(d, [&] {
            seed_demo(d);
            seed_minimal(d, "u_other", "Other", "OT");
        }));
    }
    crdt::Document flagged;  // seeded but empty: still left alone
    put_bool(flagged, ROOT, "seeded", true);
    EXPECT_TRUE(leaves_unchanged(flagged, [&] { seed_demo(flagged); }));
    EXPECT_TRUE(read_workspaces(flagged).empty());
}

TEST(doc_Seed, DemoSeedContent) {
    crdt::Document d;
    seed_demo(d);
    EXPECT_EQ(read_people(d).size(), 6u);
    EXPECT_EQ(read_person(d, "u_felix")->status, PresenceStatus::Dnd);
    EXPECT_EQ(read_workspaces(d).size(), 3u);
    EXPECT_EQ(read_categories(d).size(), 5u);
    auto channels = read_channels(d);
    ASSERT_EQ(channels.size(), 13u);
    auto crit = read_messages(d, "c_crit");
    ASSERT_EQ(crit.size(), 11u);
    // The first eight messages have fixed ids and a fixed order. The three after them are replies
    // whose ids are generated, so only their length of 34 can be checked.
    auto ids = ids_of(crit);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 8),
              (std::vector<std::string>{"m_open", "m_concept", "m_me1", "m_ezra", "m_felix",
                                        "m_clip", "m_juno", "m_me2"}));
    for (std::size_t i = 8; i < 11; ++i) {
        EXPECT_EQ(crit[i].parent, "m_concept");
        EXPECT_EQ(crit[i].id.size(), 34u);
    }
    // Replies do not count as top level: 11 messages less the 3 with a parent leave 8.
    EXPECT_EQ(top_level_count(d, "c_crit"), 8u);
    const Message& stage = crit[6];
    EXPECT_TRUE(stage.edited);
    ASSERT_EQ(stage.history.size(), 1u);
    EXPECT_EQ(stage.history[0].ts, 1782475020);
    ASSERT_EQ(stage.reactions.size(), 2u);
    EXPECT_EQ(stage.reactions[0].users.size(), 4u);
    // The stored list is flat while the reader groups it by emoji: 5 entries become 2 groups, 4
    // users in the first and so 1 in the second.
    EXPECT_EQ(list_length(d, *get_list(d, message_map(d, "c_crit", 6), "reactions")), 5u);
    EXPECT_EQ(crit[1].reactions[0].emoji, "\u2764\uFE0F");
    EXPECT_EQ(crit[1].attachment, (model::Attachment{model::Attachment::Image{
                                      "call-overlay-v3.png", "pelk-demo://call-grid", 640, 360}}));
    ASSERT_TRUE(crit[5].attachment);
    EXPECT_EQ(std::get<model::Attachment::Video>(crit[5].attachment->value).size, 6815744u);
    auto general = read_messages(d, "c_general");
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(general[0].author, "u_tessa");
    EXPECT_EQ(general[0].ts, 1782464400);
    // Names the channel on failure, since the loop covers the 11 channels that must have no
    // messages.
    for (const Channel& c : channels) {
        if (c.id != "c_crit" && c.id != "c_general") {
            EXPECT_TRUE(read_messages(d, c.id).empty()) << c.id;
        }
    }
    auto members = read_voice_members(d, "c_huddle");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0], (VoiceMember{"u_nora", std::nullopt, true, false, false, false, false}));
    EXPECT_EQ(members[1], (VoiceMember{"u_ezra", std::nullopt, false, true, false, false, false}));
    EXPECT_EQ(members[2], (VoiceMember{"u_juno", std::nullopt, false, false, false, true, false}));
}

TEST(doc_Seed, TwoDemoSeedsDifferOnlyInFreshIds) {
    crdt::Document a, b;
    seed_demo(a);
    seed_demo(b);
    // Takes its list by value so the messages can be altered freely. Only generated ids,
    // recognised by their 34 characters, are blanked; a fixed id such as "m_open" stays in the
    // comparison.
    auto clear_ids = [](std::vector<Message> messages) {
        for (Message& m : messages) {
            if (m.id.size() == 34) m.id.clear();
        }
        return messages;
    };
    EXPECT_EQ(clear_ids(read_messages(a, "c_crit")), clear_ids(read_messages(b, "c_crit")));
    EXPECT_EQ(clear_ids(read_messages(a, "c_general")), clear_ids(read_messages(b, "c_general")));
    // Without this check the comparisons above would also pass if both seeds produced the same
    // ids.
    EXPECT_NE(read_messages(a, "c_general")[0].id, read_messages(b, "c_general")[0].id);
    EXPECT_EQ(read_channels(a), read_channels(b));
    EXPECT_EQ(read_people(a), read_people(b));
}

struct doc_Migration : ::testing::Test {
    crdt::Document d;
    // Appends a bare message to the channel's list and returns the map a test needs: the
    // attachment when a path or blob is given, otherwise the message itself. An empty blob string
    // still counts as given and is written.
    ObjId add(const std::string& channel, std::optional<std::string> path,
              std::optional<std::string> blob = {}) {
        ObjId list = ensure_list(d, ensure_map(d, ROOT, "messages"), channel);
        ObjId m = append_map(d, list, "test");
        if (path || blob) {
            ObjId att = ensure_map(d, m, "attachment");
            put_string(d, att, "kind", "image");
            if (path) put_string(d, att, "path", *path);
            if (blob) put_string(d, att, "blob", *blob);
            return att;
        }
        return m;
    }
    // Only meaningful for an attachment added with a path, because one that never had a path would
    // count as migrated too.
    bool migrated(ObjId attachment) { return !get_string(d, attachment, "path").has_value(); }
};

TEST_F(doc_Migration, DocRewritesAtMost32PerRun) {
    std::vector<ObjId> attachments;
    // 40 attachments exceed the limit of 32, so the first run leaves 8 and the second run finishes
    // them.
    for (int i = 0; i < 40; ++i)
        attachments.push_back(add("c_a", "pelk-demo://shot-" + std::to_string(i)));
    migrate_demo_paths(d);
    int done = 0;
    for (ObjId a : attachments) done += migrated(a);
    EXPECT_EQ(done, 32);
    // The value moves from "path" to "blob" unchanged, scheme included.
    EXPECT_EQ(get_string(d, attachments[0], "blob"), "pelk-demo://shot-0");
    migrate_demo_paths(d);
    for (ObjId a : attachments) EXPECT_TRUE(migrated(a));
}

TEST_F(doc_Migration, DocExaminesAtMost256Entries) {
    // These 299 entries have no attachment but still use up the limit of 256, which leaves the
    // 300th entry out of reach.
    for (int i = 0; i < 299; ++i) add("c_a", std::nullopt);
    ObjId late = add("c_a", "pelk-demo://late");
    // The limit is shared between channels. A fresh count for c_b would reach its single entry and
    // migrate it.
    ObjId next_channel = add("c_b", "pelk-demo://other");
    migrate_demo_paths(d);
    EXPECT_FALSE(migrated(late));
    EXPECT_FALSE(migrated(next_channel));
}

TEST_F(doc_Migration, DocLeavesOtherAttachmentsAlone) {
    ObjId with_blob = add("c_a", "pelk-demo://x", "abc");
    // The 12-character scheme and 250 more make a path of 262 characters, which is too long to be
    // rewritten.
    ObjId long_path = add("c_a", "pelk-demo://" + std::string(250, 'x'));
    ObjId other_scheme = add("c_a", "file:///tmp/x.png");
    // An empty blob counts as no blob, so this path is moved, unlike the one beside "abc".
    ObjId empty_blob = add("c_a", "pelk-demo://y", "");
    migrate_demo_paths(d);
    EXPECT_FALSE(migrated(with_blob));
    EXPECT_FALSE(migrated(long_path));
    EXPECT_FALSE(migrated(other_scheme));
    EXPECT_TRUE(migrated(empty_blob));
    EXPECT_EQ(get_string(d, empty_blob, "blob"), "pelk-demo://y");
}

}  // namespace
}  // namespace doc
