/*
 * Applies chat actions to a fresh document through the fixture's helpers, then reads the outcome
 * back through the readers or straight from the stored maps. Besides the new values, the tests pin
 * down when an action must write nothing: repeats, missing targets and text the document cannot
 * hold, checked by wrapping the call in leaves_unchanged. Ordering has its own tests, because
 * creating, reordering and deleting all renumber channels or place them last within one workspace
 * and category. Where an absent field differs from a stored default, the raw map is checked as
 * well, since the readers hide that difference.
 */
#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;

// Lists id and order for the channels of one category in one workspace, in the sequence
// read_channels gives them. Callers take that sequence as the visible order, so it must not be
// sorted again here.
std::vector<std::pair<std::string, std::uint32_t>> orders(const crdt::Document& d,
                                                          const std::string& category,
                                                          const std::string& workspace = "ws") {
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const Channel& c : read_channels(d)) {
        if (c.workspace == workspace && c.category == category) out.emplace_back(c.id, c.order);
    }
    return out;
}

TEST(doc_Writers, SendEditDeleteMessages) {
    crdt::Document d;
    text_channel(d, "c");
    run(d, send("c", "m_1", "first"));
    // A message id can be sent only once per channel: the second send is dropped even though its
    // text differs.
    EXPECT_TRUE(leaves_unchanged(d, [&] { run(d, send("c", "m_1", "again")); }));
    // An edit to the same text is no edit, so the new time alone must not add a history entry or
    // set the edited flag.
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::EditMessage{"c", "m_1", "first", 5});
    }));
    run(d, ChatAction::EditMessage{"c", "m_1", "second", 7});
    Message m = *read_message(d, "c", "m_1");
    EXPECT_EQ(m.text, "second");
    EXPECT_TRUE(m.edited);
    // The history entry pairs the old text with the time of the edit that replaced it, hence
    // "first" with 7. The message's own time stays at 100.
    EXPECT_EQ(m.history, (std::vector<HistoryEntry>{{"first", 7}}));
    EXPECT_EQ(m.author, "u_a");
    EXPECT_EQ(m.ts, 100);
    EXPECT_FALSE(m.pinned);

    run(d, send("c", "m_r", "reply", "m_1"));
    run(d, ChatAction::DeleteMessage{"c", "m_1"});
    auto left = read_messages(d, "c");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, "m_r");
    EXPECT_EQ(top_level_count(d, "c"), 0u);  // the orphaned reply is still a reply
}

// Neither string is valid UTF-8: 0xFF cannot occur in it, and 0xC3 starts a two-byte character
// that has no second byte. An edit touches the history, the text and the edited flag, so a refusal
// halfway must not leave some of them written.
TEST(doc_Writers, AnEditTheDocumentWouldRefuseChangesNothing) {
    crdt::Document d;
    text_channel(d, "c");
    run(d, send("c", "m_1", "first"));
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::EditMessage{"c", "m_1", "bad \xFF", 5});
    }));
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::AddReaction{"c", "m_1", "\xC3", "u_a"});
    }));
    EXPECT_FALSE(read_message(d, "c", "m_1")->edited);
}

TEST(doc_Writers, SendWritesEveryPartOfTheMessage) {
    crdt::Document d;
    text_channel(d, "c");
    auto a = send("c", "m_1", "@nora look");
    // The mention covers bytes 0 to 5 of the text, which is exactly "@nora".
    a.mentions = {{"u_nora", 0, 5, false}};
    a.reference = model::ResourceRef{"chat.channel", "c", "general",
                                     model::Span{0, 5, model::SpanUnit::Bytes}};
    a.attachment =
        model::Attachment{model::Attachment::Video{"clip.webm", std::string(64, 'a'), 0, 0, 9}};
    run(d, a);
    Message m = *read_message(d, "c", "m_1");
    EXPECT_EQ(m.mentions, a.mentions);
    EXPECT_EQ(m.reference, a.reference);
    EXPECT_EQ(m.attachment, a.attachment);
    EXPECT_EQ(m.parent, std::nullopt);
    // A message without a parent stores an empty string, which the reader turns into nullopt. Code
    // that looks at the raw map has to treat "" as top level.
    EXPECT_EQ(get_string(d, message_map(d, "c", 0), "parent"), "");
}

TEST(doc_Writers, ReactionsPinsAndMissingTargets) {
    crdt::Document d;
    text_channel(d, "c");
    run(d, send("c", "m_1"));
    run(d, ChatAction::AddReaction{"c", "m_1", "👍", "u_a"});
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::AddReaction{"c", "m_1", "👍", "u_a"});
    }));
    // u_b never reacted, so the removal must leave u_a's reaction with the same emoji in place.
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::RemoveReaction{"c", "m_1", "👍", "u_b"});
    }));
    run(d, ChatAction::PinMessage{"c", "m_1", true});
    EXPECT_TRUE(leaves_unchanged(d, [&] { run(d, ChatAction::PinMessage{"c", "m_1", true}); }));
    Message m = *read_message(d, "c", "m_1");
    EXPECT_EQ(m.reactions, (std::vector<ReactionGroup>{{"👍", {"u_a"}}}));
    EXPECT_TRUE(m.pinned);
    run(d, ChatAction::RemoveReaction{"c", "m_1", "👍", "u_a"});
    // Removing the last user removes the whole group; no emoji with an empty user list is left
    // behind.
    EXPECT_TRUE(read_message(d, "c", "m_1")->reactions.empty());

    // Each row names a target that does not exist. Rows that pair "c_x" with "m_1" use a message
    // id that does exist in "c", so they fail if the lookup ignores the channel.
    const std::vector<std::pair<const char*, ChatAction>> missing = {
        {"edit", {ChatAction::EditMessage{"c", "m_x", "t", 1}}},
        {"edit in missing channel", {ChatAction::EditMessage{"c_x", "m_1", "t", 1}}},
        {"delete", {ChatAction::DeleteMessage{"c", "m_x"}}},
        {"react", {ChatAction::AddReaction{"c", "m_x", "👍", "u_a"}}},
        {"unreact", {ChatAction::RemoveReaction{"c_x", "m_1", "👍", "u_a"}}},
        {"pin", {ChatAction::PinMessage{"c", "m_x", true}}},
        {"rename channel", {ChatAction::RenameChannel{"c_x", "n"}}},
        {"archive channel", {ChatAction::ArchiveChannel{"c_x", true}}},
        {"reorder channel", {ChatAction::ReorderChannel{"c_x", true}}},
        {"delete channel", {ChatAction::DeleteChannel{"c_x"}}},
        {"rename category", {ChatAction::RenameCategory{"cat_x", "n"}}},
        {"collapse category", {ChatAction::SetCategoryCollapsed{"cat_x", true}}},
        {"delete category", {ChatAction::DeleteCategory{"cat_x"}}},
        {"leave call", {ChatAction::LeaveCall{"c_x", "u_a"}}},
        {"agent work", {ChatAction::SetAgentWork{"c", "m_x", {}, "say"}}},
        {"send to a missing channel", {ChatAction::SendMessage{send("c_x", "m_2")}}},
    };
    for (const auto& row : missing) {
        SCOPED_TRACE(row.first);
        // A missing target is not an error: apply must report success and still write nothing.
        EXPECT_TRUE(leaves_unchanged(d, [&] { EXPECT_TRUE(apply(d, row.second).ok()); }));
    }
}

TEST(doc_Writers, NewChannelsAndCategoriesGoLast) {
    struct Row {
        const char* name;
        std::vector<std::int64_t> existing;
        std::uint32_t expected;
    };
    // A new channel gets the largest order in its category plus one, so {0, 3, 7} gives 8. A
    // stored -1 reads as 4294967295, where adding one would wrap to 0 and put the new channel
    // first; the order stays at the limit instead.
    const std::vector<Row> rows = {
        {"after the largest", {0, 3, 7}, 8},
        {"empty category", {}, 0},
        {"stored -1 reads as the u32 limit and holds there", {-1}, 4'294'967'295u},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        for (std::size_t i = 0; i < row.existing.size(); ++i) {
            std::string id = "c_" + std::to_string(i);
            text_channel(d, id);
            // Overwrites the order in the raw map so that a row can hold -1, which the unsigned
            // order of a Channel cannot express.
            put_int(d, *get_map(d, *get_map(d, ROOT, "channels"), id), "order", row.existing[i]);
        }
        // A decoy in another category: if its order of 50 were counted, the new channel would get
        // 51 in each row that expects 8 or 0.
        text_channel(d, "c_other", "cat_other", 50);
        run(d, ChatAction::CreateChannel{"ws", "cat", "c_new", "new", model::ChannelKind::Voice});
        Channel made = *read_channel(d, "c_new");
        EXPECT_EQ(made.order, row.expected);
        EXPECT_EQ(made.kind, model::ChannelKind::Voice);
        EXPECT_TRUE(get_map(d, *get_map(d, ROOT, "voice"), "c_new"));
    }
    crdt::Document d;
    run(d, ChatAction::CreateCategory{"ws", "cat_1", "One"});
    run(d, ChatAction::CreateCategory{"ws", "cat_2", "Two"});
    run(d, ChatAction::CreateCategory{"ws_other", "cat_3", "Three"});
    EXPECT_EQ(read_category(d, "cat_2")->order, 1u);
    // Category orders are counted per workspace, so the first one in ws_other starts again at 0
    // although two exist in ws.
    EXPECT_EQ(read_category(d, "cat_3")->order, 0u);
    run(d, ChatAction::SetCategoryCollapsed{"cat_1", true});
    run(d, ChatAction::RenameCategory{"cat_1", "Uno"});
    // Renaming and collapsing change only their own field; the order and workspace stay as
    // created.
    EXPECT_EQ(*read_category(d, "cat_1"), (Category{"cat_1", "ws", "Uno", 0, true}));
}

TEST(doc_Writers, RecreatingAChannelKeepsArchivedAndMovesItLast) {
    crdt::Document d;
    text_channel(d, "c_a", "cat", 0);
    text_channel(d, "c_b", "cat", 1);
    run(d, ChatAction::ArchiveChannel{"c_a", true});
    EXPECT_TRUE(leaves_unchanged(d, [&] { run(d, ChatAction::ArchiveChannel{"c_a", true}); }));
    // Creating an id that exists overwrites its name and gives it the order after the largest,
    // here 1 + 1 = 2. The archived flag survives, so creating a channel again does not bring it
    // back into view.
    run(d, ChatAction::CreateChannel{"ws", "cat", "c_a", "again", model::ChannelKind::Text});
    Channel a = *read_channel(d, "c_a");
    EXPECT_TRUE(a.archived);
    EXPECT_EQ(a.order, 2u);
    EXPECT_EQ(a.name, "again");
}

TEST(doc_Writers, ReorderSwapsWithTheNeighbour) {
    struct Row {
        const char* name;
        std::vector<std::uint32_t> stored;  // orders of c_0, c_1, c_2
        std::string moved;
        bool up;
        std::vector<std::string> expected;  // visible order after the move
    };
    // Ties are shown in id order. With {4, 4, 4} a plain swap would exchange equal numbers and
    // move nothing, so the channels first become 0, 1, 2 and then c_2 and c_1 trade places. In the
    // last row c_2 comes first with 0, followed by c_0 and c_1 at the limit; moving c_1 up puts it
    // between them.
    const std::vector<Row> rows = {
        {"first up is no move", {0, 1, 2}, "c_0", true, {"c_0", "c_1", "c_2"}},
        {"last down is no move", {0, 1, 2}, "c_2", false, {"c_0", "c_1", "c_2"}},
        {"between 2 and 5", {2, 5, 9}, "c_1", true, {"c_1", "c_0", "c_2"}},
        {"down past the next", {2, 5, 9}, "c_0", false, {"c_1", "c_0", "c_2"}},
        {"equal orders are renumbered first", {4, 4, 4}, "c_2", true, {"c_0", "c_2", "c_1"}},
        {"tie elsewhere does not swallow the move", {0, 7, 7}, "c_0", false, {"c_1", "c_0", "c_2"}},
        {"ties at the u32 limit",
         {4'294'967'295u, 4'294'967'295u, 0},
         "c_1",
         true,
         {"c_2", "c_1", "c_0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        for (std::size_t i = 0; i < row.stored.size(); ++i)
            text_channel(d, "c_" + std::to_string(i), "cat", row.stored[i]);
        // Has the lowest order in a different category and must be neither taken as a neighbour
        // nor renumbered.
        text_channel(d, "c_elsewhere", "cat_other", 0);
        run(d, ChatAction::ReorderChannel{row.moved, row.up});
        std::vector<std::string> visible;
        // Only the sequence is compared, because the exact numbers after a renumbering are not
        // what these rows fix.
        for (const auto& [id, order] : orders(d, "cat")) visible.push_back(id);
        EXPECT_EQ(visible, row.expected);
        EXPECT_EQ(read_channel(d, "c_elsewhere")->order, 0u);
    }
}

TEST(doc_Writers, DeletingACategoryMovesItsChannelsToTheEnd) {
    crdt::Document d;
    put_category(d, "cat", "ws", "Cat", 0);
    text_channel(d, "c_x", "cat", 0);
    text_channel(d, "c_y", "cat", 1);
    // The channels without a category already use orders 0, 1 and 2, so the two that move in must
    // continue with 3 and 4. Keeping their old 0 and 1 would mix them in among the others.
    for (int i = 0; i < 3; ++i)
        text_channel(d, "c_free" + std::to_string(i), "", static_cast<std::uint32_t>(i));
    // Also has no category but belongs to another workspace. Its 9 must not push the moved
    // channels to 10 and 11, and it must keep that number itself.
    text_channel(d, "c_far", "", 9, "ws_other");
    run(d, ChatAction::DeleteCategory{"cat"});
    EXPECT_EQ(read_category(d, "cat"), std::nullopt);
    auto free = orders(d, "");
    ASSERT_EQ(free.size(), 5u);
    EXPECT_EQ(free[3], (std::pair<std::string, std::uint32_t>{"c_x", 3}));
    EXPECT_EQ(free[4], (std::pair<std::string, std::uint32_t>{"c_y", 4}));
    EXPECT_EQ(read_channel(d, "c_far")->order, 9u);
}

// The draft goes by the exact key "c", so the thread draft under "c::t::m_1" stays, and so does
// the read mark. Code that reuses a channel id will find both still there.
TEST(doc_Writers, DeletingAChannelRemovesMessagesCallAndDraftOnly) {
    crdt::Document d;
    put_channel(d, "c", "ws", "", "c", "", model::ChannelKind::Voice, 0);
    text_channel(d, "c_keep");
    run(d, send("c", "m_1"));
    run(d, send("c_keep", "m_2"));
    join_call(d, "c", "u_a");
    write_draft(d, "c", "draft");
    write_draft(d, "c::t::m_1", "thread draft");
    mark_read(d, "c", "u_a", 1);
    run(d, ChatAction::DeleteChannel{"c"});
    EXPECT_EQ(read_channel(d, "c"), std::nullopt);
    EXPECT_TRUE(read_messages(d, "c").empty());
    // The call's map itself is removed, not just emptied, which is why the raw lookup is used and
    // not the member reader.
    EXPECT_EQ(get_map(d, *get_map(d, ROOT, "voice"), "c"), std::nullopt);
    EXPECT_EQ(get_text_object(d, *get_map(d, ROOT, "drafts"), "c"), std::nullopt);
    EXPECT_EQ(read_draft(d, "c::t::m_1"), "thread draft");
    EXPECT_EQ(read_mark(d, "c", "u_a"), 1);
    EXPECT_EQ(read_messages(d, "c_keep").size(), 1u);
    // Its message ids are free again.
    text_channel(d, "c");
    run(d, send("c", "m_1"));
    EXPECT_EQ(read_messages(d, "c").size(), 1u);
}

TEST(doc_Writers, ReadMarksLowerAndRaise) {
    crdt::Document d;
    run(d, ChatAction::MarkRead{"c", "u_a", 5});
    // The last write wins, even when it lowers the mark from 5 to 3 or down to -1. Keeping the
    // larger value would break this; only a repeat of the same value is skipped.
    run(d, ChatAction::MarkRead{"c", "u_a", 3});
    EXPECT_EQ(read_mark(d, "c", "u_a"), 3);
    EXPECT_TRUE(leaves_unchanged(d, [&] { run(d, ChatAction::MarkRead{"c", "u_a", 3}); }));
    run(d, ChatAction::MarkRead{"c", "u_a", -1});
    EXPECT_EQ(read_mark(d, "c", "u_a"), -1);
}

TEST(doc_Writers, CallsKeepFlagsOnRejoin) {
    crdt::Document d;
    // Setting the state of someone who is not in the call yet creates the member with the given
    // flags.
    run(d, ChatAction::SetCallState{"c_v", "u_a", false, true, false, true});
    VoiceMember created = *read_voice_member(d, "c_v", "u_a");
    EXPECT_TRUE(created.muted);
    EXPECT_TRUE(created.audio_only);
    // Sharing is not part of the call state, so the key stays absent, not false, until
    // SetScreenShare writes it.
    EXPECT_EQ(
        get_bool(d, *get_map(d, *get_map(d, *get_map(d, ROOT, "voice"), "c_v"), "u_a"), "sharing"),
        std::nullopt);
    run(d, ChatAction::SetScreenShare{"c_v", "u_a", true});
    run(d, ChatAction::SetCallTicket{"c_v", "u_a", "ticket"});
    // Joining again must not reset the flags or drop the ticket, so for an existing member it
    // writes nothing.
    EXPECT_TRUE(leaves_unchanged(d, [&] { run(d, ChatAction::JoinCall{"c_v", "u_a"}); }));
    EXPECT_TRUE(leaves_unchanged(d, [&] {
        run(d, ChatAction::SetCallTicket{"c_v", "u_a", "ticket"});
    }));
    EXPECT_EQ(*read_voice_member(d, "c_v", "u_a"),
              (VoiceMember{"u_a", "ticket", false, true, false, true, true}));
    run(d, ChatAction::JoinCall{"c_v", "u_b"});
    EXPECT_EQ(*read_voice_member(d, "c_v", "u_b"), (VoiceMember{"u_b", std::nullopt}));
    run(d, ChatAction::LeaveCall{"c_v", "u_a"});
    run(d, ChatAction::LeaveCall{"c_v", "u_b"});
    EXPECT_TRUE(read_voice_members(d, "c_v").empty());
    // The channel's voice map outlives its last member; only deleting the channel removes it.
    EXPECT_TRUE(get_map(d, *get_map(d, ROOT, "voice"), "c_v"));
}

TEST(doc_Writers, UpsertPersonWritesOnlyWhatDiffers) {
    crdt::Document d;
    EXPECT_TRUE(upsert_person(d, "u_me", "Me", "ME", 0, PresenceStatus::Online));
    // An absent colour reads as 0, so a new person with colour 0 gets no "color_idx" key. The
    // repeat below then finds nothing to change and returns false.
    EXPECT_EQ(get_int(d, *get_map(d, *get_map(d, ROOT, "users"), "u_me"), "color_idx"),
              std::nullopt);
    EXPECT_FALSE(upsert_person(d, "u_me", "Me", "ME", 0, PresenceStatus::Online));
    EXPECT_TRUE(upsert_person(d, "u_me", "Me", "ME", 4, PresenceStatus::Online));
    EXPECT_EQ(*read_person(d, "u_me"),
              (Person{"u_me", "Me", "ME", 4, PresenceStatus::Online, false}));
}

}  // namespace
}  // namespace doc
