// The app object's lookups and small services over its lists.

#include <gtest/gtest.h>

#include "actions/mentions.hpp"
#include "app/chat_app.hpp"

namespace {

using app::ChatApp;

doc::Person person(std::string id, std::string name, bool agent = false) {
    doc::Person p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.agent = agent;
    return p;
}

// new_default() already has "u_me" as the own id, so the first row needs no set-up here. A former
// own id is labelled "You" as well.
TEST(app_Services, AuthorLabelsFallBackToAShortFormOfTheId) {
    auto chat = ChatApp::new_default();
    // Both "u_same" and "u_blank" exist as people but carry no usable name: one repeats its id,
    // the other holds only spaces. They must reach the same fallback as an id nobody knows.
    chat->people = {person("u_nora", "Nora Holt"), person("u_same", "u_same"),
                    person("u_blank", "   ")};
    chat->former_self_ids = {"u_old"};
    struct Row {
        const char* id;
        const char* label;
    };
    // The fallback drops the prefix up to the separator and keeps at most the last four
    // characters: "u_blank" gives "blank", then "lank", while "ab" is short enough to stay whole.
    // The last row counts characters and not bytes, since its four letters take eleven bytes in
    // UTF-8 and a cut by bytes would split one.
    const Row rows[] = {
        {"u_me", "You"},
        {"u_old", "You"},
        {"u_nora", "Nora Holt"},
        {"u_same", "Someone (same)"},  // a display name equal to the id counts as missing
        {"u_blank", "Someone (lank)"},
        {"matrix:abcdef", "Someone (cdef)"},
        {"bob@host.example", "Someone (mple)"},
        {"peer:", "Someone (peer:)"},  // ends with its separator: the whole id
        {"ab", "Someone (ab)"},
        {"x:é日本語", "Someone (é日本語)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(chat->author_label(row.id), row.label);
    }
}

TEST(app_Services, DisplayNamesPreferPresenceThenPeopleThenTheIdentity) {
    auto chat = ChatApp::new_default();
    chat->identity = {"u_self", "Sam Self", "SS", 1};
    chat->people = {person("u_nora", "Nora Holt")};
    // Each entry takes another path: "u_nora" overrides the name in people, "u_blank" has a blank
    // name that is passed over in favour of the id, and "u_far" is known through presence alone.
    chat->presence_names = {{"u_nora", "Nora (laptop)"}, {"u_blank", "  "}, {"u_far", "Far Away"}};
    EXPECT_EQ(chat->display_name("u_nora"), "Nora (laptop)");
    EXPECT_EQ(chat->display_name("u_blank"), "u_blank");
    EXPECT_EQ(chat->display_name("u_self"), "Sam Self");
    EXPECT_EQ(chat->display_name("u_nobody"), "u_nobody");

    // Known people: the people, then presence-only ids, sorted by display name.
    auto known = chat->known_people();
    std::vector<std::string> names;
    for (const auto& row : known) names.push_back(row.name);
    // "u_nora" is in both sources but gets one row, under the presence name. "u_blank" is listed
    // and sorted by its id, the name it is displayed with.
    EXPECT_EQ(names, (std::vector<std::string>{"Far Away", "Nora (laptop)", "u_blank"}));
}

TEST(app_Services, PresenceReplacesTheOwnIdAndRemembersTheFormerOnes) {
    auto chat = ChatApp::new_default();
    pelk_ui::presence::PresenceCtx presence;
    presence.self_id = "u_new";
    presence.self_display_name = "New Name";
    presence.known_users = {{"u_nora", " Nora "}, {"u_blank", " "}};
    // These are the names held before presence arrives. "u_gone" is not among the known users and
    // must be dropped; "u_blank" is known but arrives blank, so its earlier name must survive.
    chat->presence_names = {{"u_gone", "Gone"}, {"u_blank", "Kept"}};
    chat->apply_presence(presence);
    EXPECT_EQ(chat->identity.id, "u_new");
    EXPECT_EQ(chat->identity.name, "New Name");
    EXPECT_TRUE(chat->is_self("u_me"));
    EXPECT_TRUE(chat->is_self("u_new"));
    EXPECT_EQ(chat->presence_names.count("u_gone"), 0u);
    EXPECT_EQ(chat->presence_names.at("u_nora"), "Nora");
    EXPECT_EQ(chat->presence_names.at("u_blank"), "Kept");

    // Going back and forth leaves each id once in the former list: new to me adds "u_new", and me
    // to new finds "u_me" already there. The current id may therefore also stand among the former
    // ones.
    presence.self_id = "u_me";
    chat->apply_presence(presence);
    presence.self_id = "u_new";
    chat->apply_presence(presence);
    EXPECT_EQ(chat->former_self_ids, (std::vector<std::string>{"u_me", "u_new"}));
}

TEST(app_Services, ExactlyTheRightInputHasTheFocus) {
    // The first four flags are the state to set up, the last four the focus expected of each
    // input.
    struct Row {
        const char* name;
        bool editing, renaming, thread_flag, thread_open;
        bool composer, thread, edit, rename;
    };
    // At most one input has the focus. Editing wins over a focused thread, and a thread flag with
    // no open thread leaves every input unfocused instead of falling back to the main composer.
    const Row rows[] = {
        {"nothing special", false, false, false, false, true, false, false, false},
        {"thread focused", false, false, true, true, false, true, false, false},
        {"thread flag without a thread", false, false, true, false, false, false, false, false},
        {"editing in a thread", true, false, true, true, false, false, true, false},
        {"renaming", false, true, false, false, false, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto chat = ChatApp::new_default();
        if (row.editing) chat->editing = "m_1";
        if (row.renaming) chat->renaming = app::MenuSubject{app::subject::Channel{"c_1"}};
        chat->thread_composer_focused = row.thread_flag;
        // new_default() starts with a thread open, so rows without one have to close it.
        if (!row.thread_open) chat->thread_parent.reset();
        chat->sync_input_focus();
        EXPECT_EQ(chat->composer.is_focused(), row.composer);
        EXPECT_EQ(chat->thread_composer.is_focused(), row.thread);
        EXPECT_EQ(chat->edit_input.is_focused(), row.edit);
        EXPECT_EQ(chat->rename_input.is_focused(), row.rename);
    }
}

TEST(app_Services, TheSidebarListsTheWorkspacesUnarchivedChannelsByOrder) {
    auto chat = ChatApp::new_default();
    auto channel = [](std::string id, std::string ws, std::uint32_t order, bool archived = false) {
        doc::Channel c;
        c.id = std::move(id);
        c.workspace = std::move(ws);
        c.order = order;
        c.archived = archived;
        return c;
    };
    chat->current_workspace = "ws_a";
    // "c_x" belongs to another workspace and "c_old" is archived, so both drop out. "c_1" and
    // "c_2" tie on order 0, and must come out in a steady sequence before "c_3" with order 2.
    chat->channels = {channel("c_3", "ws_a", 2), channel("c_x", "ws_b", 0),
                      channel("c_1", "ws_a", 0), channel("c_old", "ws_a", 1, true),
                      channel("c_2", "ws_a", 0)};
    std::vector<std::string> ids;
    for (const auto& c : chat->current_workspace_channels()) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c_1", "c_2", "c_3"}));
    // The key joins the open channel and the thread's parent message. The list above no longer
    // holds "c_crit", so the key cannot depend on finding the channel there.
    EXPECT_EQ(chat->thread_draft_key(), std::optional<std::string>("c_crit::t::m_concept"));
    chat->thread_parent.reset();
    EXPECT_EQ(chat->thread_draft_key(), std::nullopt);
}

}  // namespace
