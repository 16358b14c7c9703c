// The channel and category commands on the demo document: creating with the rename field,
// committing and cancelling renames, deleting, archiving, moving and collapsing.

#include "actions/chat_action_builders.hpp"
#include "sidebar_fixture.hpp"

namespace sidebar_test {
namespace {

using app::MenuItemKind;
namespace subject = app::subject;
namespace input = pelk_ui::input;

class sidebar_Commands : public sidebar_View {
  protected:
    void type(std::string text) {
        chat().commit_rename(input::TextInput{std::move(text)}, {}, doc());
    }
    void press(input::NamedKey key) {
        input::Key event;
        event.key = key;
        chat().commit_rename(event, {}, doc());
    }

    std::optional<doc::Channel> channel(std::string_view id) { return chat().find_channel(id); }
    // The channel ids that the lists hold now and did not hold before.
    std::vector<doc::Channel> added_since(const std::vector<doc::Channel>& before) {
        std::vector<doc::Channel> out;
        for (const auto& c : chat().channels) {
            bool known = std::any_of(before.begin(), before.end(),
                                     [&](const doc::Channel& b) { return b.id == c.id; });
            if (!known) out.push_back(c);
        }
        return out;
    }
};

TEST_F(sidebar_Commands, NewChannelOpensAnEmptyRenameFieldAndKeepsItsNameWhenSubmittedEmpty) {
    auto before = chat().channels;
    chat().create_channel_and_rename("ws_acme", "cat_acme_main", "new-channel",
                                     model::ChannelKind::Text, doc());
    auto added = added_since(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, "new-channel");
    EXPECT_EQ(added[0].category, "cat_acme_main");
    EXPECT_EQ(added[0].id.rfind("c_", 0), 0u);
    EXPECT_EQ(added[0].id.size(), 2u + 32u);
    ASSERT_TRUE(chat().renaming);
    EXPECT_EQ(*chat().renaming, app::MenuSubject{subject::Channel{added[0].id}});
    // The lists were read before the channel existed, so the field starts empty.
    EXPECT_EQ(chat().rename_input.text(), "");
    EXPECT_TRUE(chat().rename_input.is_focused());
    EXPECT_FALSE(chat().composer.is_focused());

    type("   ");
    press(input::NamedKey::Enter);
    EXPECT_FALSE(chat().renaming);
    EXPECT_EQ(channel(added[0].id)->name, "new-channel");
    EXPECT_EQ(chat().rename_input.text(), "");
    EXPECT_FALSE(chat().rename_input.is_focused());
}

TEST_F(sidebar_Commands, SubmittedNamesAreTrimmedAndNothingIsWrittenWhileTyping) {
    struct Row {
        const char* name;
        app::MenuSubject subject;
        std::string typed;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"channel with spaces", subject::Channel{"c_random"}, "  word  ", "word"},
        {"channel with tabs and a no-break space", subject::Channel{"c_general"},
         "\t\u00a0news\u3000 ", "news"},
        {"category", subject::Category{"cat_acme_voice"}, "  Calls ", "Calls"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        chat().begin_rename(row.subject);
        // The field opens with the current name, caret at its end: select it all and replace it.
        chat().rename_input.select(0, chat().rename_input.text().size());
        auto heads = doc().heads();
        type(row.typed);
        EXPECT_EQ(doc().heads(), heads) << "typing writes nothing";
        press(input::NamedKey::Enter);
        EXPECT_FALSE(chat().renaming);
        if (const auto* c = std::get_if<subject::Channel>(&row.subject)) {
            EXPECT_EQ(channel(c->id)->name, row.expected);
        } else {
            EXPECT_EQ(chat().find_category(std::get<subject::Category>(row.subject).id)->name,
                      row.expected);
        }
    }
}

TEST_F(sidebar_Commands, SecondRenameReplacesTheFirst) {
    chat().begin_rename(subject::Channel{"c_general"});
    EXPECT_EQ(chat().rename_input.text(), "general");
    EXPECT_EQ(chat().rename_input.cursor(), 7u);
    type("-ish");
    chat().begin_rename(subject::Category{"cat_acme_main"});
    EXPECT_EQ(*chat().renaming, app::MenuSubject{subject::Category{"cat_acme_main"}});
    EXPECT_EQ(chat().rename_input.text(), "Channels");
    EXPECT_EQ(chat().rename_input.cursor(), 8u);
    type(" 2");
    press(input::NamedKey::Enter);
    EXPECT_EQ(chat().find_category("cat_acme_main")->name, "Channels 2");
    EXPECT_EQ(channel("c_general")->name, "general");

    // A subject missing from the lists opens empty.
    chat().begin_rename(subject::Channel{"c_nowhere"});
    EXPECT_EQ(chat().rename_input.text(), "");
}

TEST_F(sidebar_Commands, CommitAsksForWritePermissionAgain) {
    chat().begin_rename(subject::Channel{"c_general"});
    type("-renamed");
    chat().permissions = pelk_ui::permissions::PermissionContext::read_only();
    auto heads = doc().heads();
    press(input::NamedKey::Enter);
    EXPECT_EQ(doc().heads(), heads);
    EXPECT_EQ(channel("c_general")->name, "general");
    EXPECT_FALSE(chat().renaming);
    EXPECT_EQ(chat().rename_input.text(), "");
}

TEST_F(sidebar_Commands, SubmitWithoutASubjectDoesNothing) {
    chat().rename_input.set_focused(true);
    chat().rename_input.set_text("stray");
    auto heads = doc().heads();
    press(input::NamedKey::Enter);
    EXPECT_EQ(doc().heads(), heads);
    EXPECT_FALSE(chat().renaming);
}

TEST_F(sidebar_Commands, CancelClosesWithoutAChange) {
    chat().begin_rename(subject::Channel{"c_general"});
    type("-x");
    chat().cancel_rename();
    EXPECT_FALSE(chat().renaming);
    EXPECT_EQ(chat().rename_input.text(), "");
    EXPECT_FALSE(chat().rename_input.is_focused());
    EXPECT_EQ(channel("c_general")->name, "general");
}

TEST_F(sidebar_Commands, DeletingTheCurrentChannelLeavesItButDeletingAnotherKeepsIt) {
    ASSERT_EQ(chat().current_channel, "c_crit");
    chat().channel_command("c_random", MenuItemKind::Delete, doc());
    chat().confirm_delete(doc());  // the user answers the question with Delete
    EXPECT_FALSE(channel("c_random"));
    EXPECT_EQ(chat().current_channel, "c_crit");

    chat().channel_command("c_crit", MenuItemKind::Delete, doc());
    chat().confirm_delete(doc());  // the user answers the question with Delete
    EXPECT_FALSE(channel("c_crit"));
    // The reload opens the workspace's first text channel instead.
    EXPECT_EQ(chat().current_channel, "c_general");
}

TEST_F(sidebar_Commands, DeletingTheChannelBeingRenamedClosesTheField) {
    chat().begin_rename(subject::Channel{"c_random"});
    chat().channel_command("c_random", MenuItemKind::Delete, doc());
    chat().confirm_delete(doc());  // the user answers the question with Delete
    EXPECT_FALSE(chat().renaming);
    EXPECT_FALSE(chat().rename_input.is_focused());
}

TEST_F(sidebar_Commands, ArchiveTogglesTheListedFlag) {
    // Archiving the open channel leaves it.
    chat().channel_command("c_crit", MenuItemKind::ArchiveUnarchive, doc());
    EXPECT_TRUE(channel("c_crit")->archived);
    EXPECT_NE(chat().current_channel, "c_crit");

    // On an archived channel it unarchives, and leaves the current channel alone.
    std::string current = chat().current_channel;
    chat().channel_command("c_crit", MenuItemKind::ArchiveUnarchive, doc());
    EXPECT_FALSE(channel("c_crit")->archived);
    EXPECT_EQ(chat().current_channel, current);
}

TEST_F(sidebar_Commands, ArchivingAChannelMissingFromTheListsArchivesIt) {
    // Created without a reload: the document holds it, the lists do not.
    chat().dispatch_action(doc(), actions::build::create_channel("ws_acme", "", "c_fresh", "fresh",
                                                                 model::ChannelKind::Text));
    ASSERT_FALSE(channel("c_fresh"));
    chat().channel_command("c_fresh", MenuItemKind::ArchiveUnarchive, doc());
    ASSERT_TRUE(channel("c_fresh"));
    EXPECT_TRUE(channel("c_fresh")->archived);
}

TEST_F(sidebar_Commands, MoveUpAndDownReorderWithinTheCategory) {
    auto order = [&] {
        std::vector<std::string> ids;
        for (const auto& c : chat().current_workspace_channels()) {
            if (c.category == "cat_acme_main") ids.push_back(c.id);
        }
        return ids;
    };
    ASSERT_EQ(order(), (std::vector<std::string>{"c_general", "c_crit", "c_frontend", "c_random"}));
    chat().channel_command("c_frontend", MenuItemKind::MoveUp, doc());
    EXPECT_EQ(order(), (std::vector<std::string>{"c_general", "c_frontend", "c_crit", "c_random"}));
    chat().channel_command("c_general", MenuItemKind::MoveDown, doc());
    EXPECT_EQ(order(), (std::vector<std::string>{"c_frontend", "c_general", "c_crit", "c_random"}));
    // Kinds that are not channel commands change nothing.
    auto heads = doc().heads();
    chat().channel_command("c_general", MenuItemKind::PinUnpin, doc());
    chat().channel_command("c_general", MenuItemKind::NewCategory, doc());
    EXPECT_EQ(doc().heads(), heads);
}

TEST_F(sidebar_Commands, CategoryCommands) {
    // New voice channel in a category of the current workspace, with its rename field.
    auto before = chat().channels;
    chat().category_command("cat_acme_voice", MenuItemKind::NewVoiceChannel, doc());
    auto added = added_since(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, "New Voice");
    EXPECT_EQ(added[0].kind, model::ChannelKind::Voice);
    EXPECT_EQ(added[0].workspace, "ws_acme");
    EXPECT_EQ(added[0].category, "cat_acme_voice");
    EXPECT_EQ(*chat().renaming, app::MenuSubject{subject::Channel{added[0].id}});
    chat().cancel_rename();

    // Collapse and expand follow the listed flag.
    chat().category_command("cat_acme_voice", MenuItemKind::CollapseExpand, doc());
    EXPECT_TRUE(chat().find_category("cat_acme_voice")->collapsed);
    chat().toggle_category_collapsed("cat_acme_voice", doc());
    EXPECT_FALSE(chat().find_category("cat_acme_voice")->collapsed);

    // A new category, named "New Category" until renamed.
    chat().create_category_and_rename("ws_acme", doc());
    ASSERT_TRUE(chat().renaming);
    ASSERT_TRUE(std::holds_alternative<subject::Category>(*chat().renaming));
    std::string id = std::get<subject::Category>(*chat().renaming).id;
    EXPECT_EQ(id.rfind("cat_", 0), 0u);
    EXPECT_EQ(chat().find_category(id)->name, "New Category");
    type("Planning");
    press(input::NamedKey::Enter);
    EXPECT_EQ(chat().find_category(id)->name, "Planning");

    // Deleting a category moves its channels out of it.
    chat().category_command("cat_acme_main", MenuItemKind::Delete, doc());
    chat().confirm_delete(doc());  // the user answers the question with Delete
    EXPECT_FALSE(chat().find_category("cat_acme_main"));
    EXPECT_EQ(channel("c_general")->category, "");
}

}  // namespace
}  // namespace sidebar_test
