// The "Chat" search provider: groups, titles, subtitles and hit ids, the 256 cap, and the
// resources its hits resolve to.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>

#include "actions/chat_action_builders.hpp"
#include "app/search/search.hpp"
#include "resources_fixture.hpp"

namespace resources_test {
namespace {

using app::ChatSearchProvider;
using app::SearchResult;
using model::ChatOperation;
using pelk_actions::door::ActionAddress;

// A directory of its own for one test, removed with its contents when the object goes out of
// scope.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer and
        // not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "chat-search-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Expects the chat to offer exactly one provider. The cast gives null if that provider is of
// another type, and at(0) throws if there is none.
std::shared_ptr<ChatSearchProvider> provider_of(DemoChat& chat) {
    auto providers = chat.app().search_providers();
    EXPECT_EQ(providers.size(), 1u);
    return std::dynamic_pointer_cast<ChatSearchProvider>(providers.at(0));
}

// Matches by the id built from the address, not by title or position, so tests using it do not
// depend on how hits are ranked.
std::optional<SearchResult> hit_for(const std::vector<SearchResult>& hits,
                                    const ActionAddress& address) {
    for (const auto& hit : hits) {
        if (hit.id == app::search_hit_id(address)) return hit;
    }
    return std::nullopt;
}

// Searches the seed once per group and compares the complete hit, so a wrong group, subtitle or
// icon fails as well as a missing hit.
TEST(resources_Search, FindsEachGroupWithItsTitlesAndSubtitles) {
    DemoChat chat;
    auto provider = provider_of(chat);
    EXPECT_EQ(provider->name(), "Chat");
    EXPECT_EQ(provider->preferred_scope(), std::nullopt);
    struct Row {
        std::string name;
        std::string query;
        ActionAddress address;
        SearchResult result;
    };
    // Fills in the members that are the same for all rows, leaving each row with only what
    // differs.
    auto result = [](std::string title, std::string group, const ActionAddress& address,
                     std::optional<std::string> subtitle, std::optional<std::uint32_t> icon) {
        return SearchResult{std::move(title),
                            std::move(group),
                            app::search_hit_id(address),
                            std::move(subtitle),
                            std::nullopt,
                            0,
                            icon};
    };
    // The queries also show which text is indexed besides the title: "bootc" occurs only in the
    // topic, "u_tessa" is an id, and "felix transport-notes" needs the author together with the
    // attachment. Without a topic the subtitle of a conversation is just its workspace.
    const std::vector<Row> rows = {
        {"workspace", "acme", app::workspace_address("ws_acme"),
         result("Acme Design", "Workspaces", app::workspace_address("ws_acme"), "Workspace",
                std::nullopt)},
        {"text conversation with a topic", "bootc", app::channel_address("c_kernel"),
         result("#kernel", "Conversations", app::channel_address("c_kernel"),
                "Pelk Core \u00B7 bootc + immutable base", 83)},
        {"voice conversation without a topic", "huddle", app::channel_address("c_huddle"),
         result("\U0001F50A"
                "Design Huddle",
                "Conversations", app::channel_address("c_huddle"), "Acme Design", 83)},
        {"category", "engineering", app::category_address("cat_pelk_eng"),
         result("Engineering", "Categories", app::category_address("cat_pelk_eng"),
                "Pelk Core \u00B7 expanded", std::nullopt)},
        {"message by its author and attachment", "felix transport-notes",
         app::message_address("m_felix"),
         result("Dropping the transport notes here so they don't get lost.", "Messages",
                app::message_address("m_felix"),
                "Felix Marsh \u00B7 #design-crit \u00B7 Acme Design", 83)},
        {"person by id", "u_tessa", app::person_address("u_tessa"),
         result("Tessa Quinn", "People", app::person_address("u_tessa"), "Person", std::nullopt)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto hits = provider->search(row.query);
        auto hit = hit_for(hits, row.address);
        ASSERT_TRUE(hit) << hits.size() << " hits";
        EXPECT_EQ(*hit, row.result);
    }
    // An empty query gives no hits, not the whole index.
    EXPECT_TRUE(provider->search("").empty());
    EXPECT_TRUE(provider->search("zzzz-nothing").empty());
}

TEST(resources_Search, HitIdsCarryAnOpenActionAddress) {
    const auto address = app::channel_address("c_kernel");
    EXPECT_EQ(address, (ActionAddress{"chat.channel:c_kernel", "open"}));
    // The literal is split because a hex escape takes in all hex digits that follow: written
    // together, the "a" and "c" of "action" would become part of the first escape.
    EXPECT_EQ(app::search_hit_id(address), std::string("\x01"
                                                       "action"
                                                       "\x1f") +
                                               address.encode());
}

// Follows a hit to its end: address to resource, resource to its single open spec, spec to
// payload, and payload to the channel it selects.
TEST(resources_Search, HitsResolveToOperationsThatNavigate) {
    DemoChat chat;
    auto provider = provider_of(chat);
    struct Row {
        std::string name;
        ActionAddress address;
        std::string kind;
        std::string label;
        std::string action_label;
        ChatOperation operation;
        // Empty for the workspace, which opens without a channel. The person row gives c_crit
        // because u_nora belongs to the workspace already open, so the conversation stays.
        std::string channel_after;
    };
    const std::vector<Row> rows = {
        {"workspace",
         app::workspace_address("ws_pelk"),
         "chat.workspace",
         "Pelk Core",
         "Open workspace",
         {ChatOperation::OpenWorkspace{"ws_pelk"}},
         ""},
        {"channel",
         app::channel_address("c_kernel"),
         "chat.channel",
         "# kernel",
         "Open conversation",
         {ChatOperation::OpenChannel{"ws_pelk", "c_kernel"}},
         "c_kernel"},
        {"category",
         app::category_address("cat_jam_main"),
         "chat.category",
         "Hangout",
         "Open category",
         {ChatOperation::OpenCategory{"ws_jam", "cat_jam_main"}},
         "c_ideas"},
        {"person",
         app::person_address("u_nora"),
         "chat.person",
         "Nora Holt",
         "Open person",
         {ChatOperation::OpenPerson{"u_nora"}},
         "c_crit"},
        {"message",
         app::message_address("m_felix"),
         "chat.message",
         "Dropping the transport notes here so they don't get lost.",
         "Reveal message",
         {ChatOperation::RevealMessage{"ws_acme", "c_crit", "m_felix", std::nullopt}},
         "c_crit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto resource = provider->resource_for(row.address);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->address, row.address.resource);
        EXPECT_EQ(resource->kind, row.kind);
        EXPECT_EQ(resource->label, row.label);
        ASSERT_EQ(resource->actions.size(), 1u);
        const ActionSpec& open = resource->actions[0];
        EXPECT_EQ(open.id, "open");
        EXPECT_EQ(open.label, row.action_label);
        EXPECT_EQ(open.operation, OperationKind::View);
        // Opening something is navigation, so the spec must not be marked as one that edits the
        // document.
        EXPECT_FALSE(open.document_action);
        EXPECT_EQ(operation_of(open), row.operation);

        // The operation runs in a new chat, so channel_after depends on this row alone. A payload
        // from one chat works in another because it carries ids and both hold the same seed.
        DemoChat fresh;
        auto encoded = open.produce({});
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(fresh.app().execute_operation(open.operation, *encoded, fresh.doc()),
                  pelk_ui::widget::OperationOutcome::handled());
        EXPECT_EQ(fresh.app().current_channel, row.channel_after);
    }
    // Four ways to get no resource: an action other than "open", a message that does not exist, an
    // unknown resource kind, and a reaction, which does not resolve here.
    EXPECT_FALSE(provider->resource_for({"chat.message:m_felix", "edit"}));
    EXPECT_FALSE(provider->resource_for({"chat.message:m_gone", "open"}));
    EXPECT_FALSE(provider->resource_for({"chat.thing:1", "open"}));
    EXPECT_FALSE(provider->resource_for({"chat.reaction:m_open:x", "open"}));
}

// Adds more matching messages than the cap, to tell the fixed limit of search apart from paging,
// which can go past it.
TEST(resources_Search, FirstPageOnlyAndAtMost256Hits) {
    DemoChat chat;
    // Written directly and committed once; put_message would commit and run a frame for each of
    // the 300.
    for (int i = 0; i < 300; ++i) {
        doc::NewMessage message;
        message.author = "u_nora";
        message.text = "needle " + std::to_string(i);
        doc::insert_message(chat.doc(), "c_general", "m_needle" + std::to_string(i), message);
    }
    chat.doc().commit();
    chat.frame();
    auto provider = provider_of(chat);
    EXPECT_EQ(provider->search("needle").size(), 256u);
    // A larger limit does not lift the cap of 256, while the smaller one on the next line is
    // obeyed.
    EXPECT_EQ(provider->search_limited("needle", 1000).size(), 256u);
    EXPECT_EQ(provider->search_limited("needle", 10).size(), 10u);
    // The first page takes 100 of the 300 matches and gives a cursor to the rest.
    auto page = provider->query_page("needle", 0, 100, 1000);
    EXPECT_EQ(page.hits.size(), 100u);
    ASSERT_TRUE(page.next);
    EXPECT_TRUE(provider->cursor_is_current(*page.next));
    // Asks for 250 from where the first page ended and gets the remaining 300 - 100 = 200, so
    // there is no further cursor. Both pages together hold all 300, more than the cap of 256.
    auto second = provider->query_page("needle", page.next->start, 250, 1000);
    EXPECT_EQ(second.hits.size(), 200u);
    EXPECT_FALSE(second.next);
    // The fourth term is the messages: 12 from the seed plus the 300 added here. The total is 339.
    EXPECT_EQ(provider->stats().entries, 3u + 13u + 5u + 312u + 6u);
}

// Builds the provider straight from hand-made lists, without an app, because the seed has no such
// gaps: a blank topic, a missing workspace, an unknown author and messages without text.
TEST(resources_Search, EdgesOfTitlesAndSubtitles) {
    using model::Attachment;
    std::vector<doc::Workspace> workspaces = {{"ws_a", "Alpha", "A", 0, 0}};
    // The topic of the first channel is only spaces and must count as absent; the second names a
    // workspace that is not in the list.
    std::vector<doc::Channel> channels = {
        {"c_1", "ws_a", "", "one", "   ", 0, 0, model::ChannelKind::Text, false},
        {"c_2", "ws_missing", "", "two", "", 0, 0, model::ChannelKind::Text, false},
    };
    std::vector<doc::Category> categories = {{"cat_1", "ws_a", "Folder", 0, true}};
    // No person has the id u_ghost, so subtitles have to fall back to the id itself.
    auto message = [](std::string id, std::string channel, std::string text,
                      std::optional<Attachment> attachment) {
        doc::Message m;
        m.id = std::move(id);
        m.channel = std::move(channel);
        m.author = "u_ghost";
        m.text = std::move(text);
        m.attachment = std::move(attachment);
        return m;
    };
    // In turn: blank text with a file, blank text without one, text too long for a title, and a
    // message whose channel is not in the list.
    std::vector<doc::Message> messages = {
        message("m_file", "c_1", "  \n ", Attachment{Attachment::File{"plan.pdf", "b", 1}}),
        message("m_empty", "c_1", " ", std::nullopt),
        message("m_long", "c_1", "  findme " + std::string(200, 'y'), std::nullopt),
        message("m_lost", "c_gone", "findme lost", std::nullopt),
    };
    std::vector<doc::Person> people = {{"u_bot", "Helper", "H", 0, {}, true}};
    ChatSearchProvider provider(categories, channels, workspaces, messages, people);

    // Searches anew on each call and returns an optional, which is why each use of a member below
    // follows an ASSERT_TRUE on the same hit.
    auto hit = [&](std::string_view query, const ActionAddress& address) {
        return hit_for(provider.search(query), address);
    };
    ASSERT_TRUE(hit("one", app::channel_address("c_1")));
    EXPECT_EQ(hit("one", app::channel_address("c_1"))->subtitle,
              std::optional<std::string>("Alpha"));
    ASSERT_TRUE(hit("two", app::channel_address("c_2")));
    // With the workspace missing, the subtitle is the plain word "Workspace" and the conversation
    // is still listed.
    EXPECT_EQ(hit("two", app::channel_address("c_2"))->subtitle,
              std::optional<std::string>("Workspace"));
    ASSERT_TRUE(hit("folder", app::category_address("cat_1")));
    // The true at the end of the category row is what turns "expanded" into "collapsed".
    EXPECT_EQ(hit("folder", app::category_address("cat_1"))->subtitle,
              std::optional<std::string>("Alpha \u00B7 collapsed"));
    ASSERT_TRUE(hit("plan", app::message_address("m_file")));
    // The text is blank, so the file name becomes the title; the query finds the message by that
    // name too.
    EXPECT_EQ(hit("plan", app::message_address("m_file"))->title, "plan.pdf");
    EXPECT_EQ(hit("plan", app::message_address("m_file"))->subtitle,
              std::optional<std::string>("u_ghost \u00B7 #one \u00B7 Alpha"));
    ASSERT_TRUE(hit("ghost", app::message_address("m_empty")));
    // Neither text nor a file is there to name it, so a fixed title is used. The query matches the
    // author's id.
    EXPECT_EQ(hit("ghost", app::message_address("m_empty"))->title, "Attachment");
    ASSERT_TRUE(hit("findme", app::message_address("m_long")));
    // The title is trimmed and then cut to 96 characters: "findme " is 7, which leaves room for 89
    // of the 200 letters.
    EXPECT_EQ(hit("findme", app::message_address("m_long"))->title,
              "findme " + std::string(89, 'y'));
    EXPECT_FALSE(hit("findme", app::message_address("m_lost")))
        << "a message of an unknown channel is left out";
    ASSERT_TRUE(hit("helper", app::person_address("u_bot")));
    EXPECT_EQ(hit("helper", app::person_address("u_bot"))->subtitle,
              std::optional<std::string>("Agent"));
    // A message whose channel's workspace is gone is listed but does not resolve.
    EXPECT_FALSE(provider.resource_for(app::message_address("m_lost")));
}

// Joins title and subtitle into one string per hit, in the order of the results, so a whole answer
// can be compared as a list.
std::vector<std::string> titles_of(const ChatSearchProvider& provider, std::string_view query) {
    std::vector<std::string> out;
    for (const auto& hit : provider.search(query))
        out.push_back(hit.title + " | " + hit.subtitle.value_or(""));
    return out;
}

// Changes one message step by step and checks that the index follows, both in finding the new
// state and in no longer finding the old one.
TEST(resources_Search, EditedDeletedAndRenamedShowInTheIndex) {
    DemoChat chat;
    chat.put_message("c_crit", "m_find", "u_nora", "Crème brûlée at the Straße café");
    // Fetched once and used to the end, so the later changes have to reach a provider that is
    // already in use.
    auto provider = provider_of(chat);
    const std::string crit = "Nora Holt \u00B7 #design-crit \u00B7 Acme Design";
    struct Row {
        std::string query;
        std::vector<std::string> titles;
    };
    // Compares the full list of hits: an unexpected extra hit fails the row, and an empty list
    // means that nothing may be found.
    auto check = [&](const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.query);
            EXPECT_EQ(titles_of(*provider, row.query), row.titles);
        }
    };
    const std::string title = "Crème brûlée at the Straße café";
    // Matching ignores case and accents, reads "ß" as "ss", and accepts the beginnings of words:
    // "CAF bru" finds "café" and "brûlée".
    check({{"creme brulee", {title + " | " + crit}},
           {"STRASSE", {title + " | " + crit}},
           {"CAF bru", {title + " | " + crit}}});

    chat.app().dispatch_action(
        chat.doc(), actions::build::edit_message("c_crit", "m_find", "Tea at noon", 1782477100));
    chat.frame();
    // The old words must stop matching, or the edit would have added to the entry instead of
    // replacing it.
    check({{"creme", {}}, {"tea noon", {"Tea at noon | " + crit}}});

    // The message itself is not touched here, yet its subtitle names the channel, so a rename has
    // to refresh the messages in it.
    chat.app().dispatch_action(chat.doc(), actions::build::rename_channel("c_crit", "critique"));
    chat.frame();
    check({{"tea noon", {"Tea at noon | Nora Holt \u00B7 #critique \u00B7 Acme Design"}}});

    // Read just before the deletion, so the difference of one below is due to the deleted message
    // alone.
    const auto entries = provider->stats().entries;
    chat.app().dispatch_action(chat.doc(), actions::build::delete_message("c_crit", "m_find"));
    chat.frame();
    check({{"tea noon", {}}});
    EXPECT_EQ(provider->stats().entries, entries - 1);
    EXPECT_FALSE(provider->resource_for(app::message_address("m_find")));
}

// Attaches a catalogue stored in a file four times, as new, current, outdated and lost, and checks
// each time whether it had to be written.
TEST(resources_Search, CatalogueFileIsRefilledWhenLostAndKeptWhenCurrent) {
    // Declared before the chat and so destroyed after it, which means the directory is removed
    // only once the chat is gone.
    TempDir dir;
    const auto file = dir.path / "search.sqlite";
    DemoChat chat;
    // Answers whether attaching it changed the catalogue's entries.
    auto attach = [&]() -> bool {
        auto catalog = app::SearchCatalog::open("Chat", file);
        EXPECT_TRUE(catalog.ok()) << catalog.message();
        if (!catalog.ok()) return false;
        // Read before attaching, because a refill can begin with the next frame.
        const auto before = (*catalog)->stats().revision;
        chat.app().search_index.attach(*catalog);
        chat.frame();
        // Refilling goes on over several frames: wait for the catalogue to finish its work, then
        // run a frame to continue. The bound makes a refill that never ends fail the test instead
        // of hanging it.
        for (int i = 0; i < 1000; ++i) {
            (*catalog)->wait_idle();
            if (!chat.app().search_index.refilling()) break;
            chat.frame();
        }
        (*catalog)->wait_idle();
        // The revision moves only if something was written, so a catalogue that already fits gives
        // false.
        return (*catalog)->stats().revision != before;
    };
    auto found = [&] {
        return hit_for(provider_of(chat)->search("transport notes"),
                       app::message_address("m_felix"));
    };

    EXPECT_TRUE(attach()) << "a new catalogue is filled";
    EXPECT_TRUE(found());
    EXPECT_FALSE(attach()) << "a catalogue of this state is kept";
    EXPECT_TRUE(found());

    // With an in-memory catalogue in its place, the one on disk does not receive the next message
    // and falls behind the document.
    chat.app().search_index.attach(app::SearchCatalog::in_memory("Chat"));
    chat.put_message("c_crit", "m_late", "u_nora", "written while no catalogue was kept");
    EXPECT_TRUE(attach()) << "a catalogue behind the document is filled again";
    EXPECT_TRUE(
        hit_for(provider_of(chat)->search("while no catalogue"), app::message_address("m_late")));

    // Swapped out first, so the index has let go of the catalogue on disk before its file is
    // removed.
    chat.app().search_index.attach(app::SearchCatalog::in_memory("Chat"));
    std::filesystem::remove(file);
    EXPECT_TRUE(attach()) << "a lost catalogue is filled again";
    EXPECT_TRUE(found());
    // The fourth term is the seed's 12 messages plus m_late, giving 40 entries in total.
    EXPECT_EQ(provider_of(chat)->stats().entries, 3u + 13u + 5u + 13u + 6u);
}

// A catalogue opened on another thread: until it is ready search answers from the one held
// before (and nothing is refilled into that); the upkeep after it is ready attaches and fills it.
TEST(resources_Search, ACatalogueStillOpeningIsAttachedAndFilledOnceReady) {
    // The promise stands in for the opening thread and lets the test decide at which moment the
    // catalogue becomes ready.
    DemoChat chat;
    std::promise<std::shared_ptr<app::SearchCatalog>> opened;
    auto before = app::SearchCatalog::in_memory("Chat");
    chat.app().search_index.attach(before);
    chat.frame();
    // Lets the first fill finish, so that entries_before is a settled count and not one taken
    // halfway.
    before->wait_idle();
    const auto entries_before = before->stats().entries;
    chat.app().search_index.attach_later(opened.get_future());
    // put_message runs a frame itself, so the upkeep has had two chances to write to the old
    // catalogue before the count is compared.
    chat.put_message("c_crit", "m_meanwhile", "u_nora", "written while the catalogue opened");
    chat.frame();
    EXPECT_EQ(before->stats().entries, entries_before) << "nothing goes to the old catalogue";
    EXPECT_TRUE(provider_of(chat)->search("transport notes").size() > 0)
        << "the old catalogue still answers";

    auto ready = app::SearchCatalog::in_memory("Chat");
    opened.set_value(ready);
    // The first frame always runs, because refilling() may still be false until that frame has
    // picked up the ready catalogue. After that, frames go on while a refill is under way, up to
    // 100.
    for (int i = 0; i < 100 && (i == 0 || chat.app().search_index.refilling()); ++i) chat.frame();
    // Compares pointers: the index must hold the very catalogue that was delivered.
    EXPECT_EQ(chat.app().search_index.catalog(), ready);
    // This message was written while neither catalogue was receiving updates, so finding it shows
    // that the new one was filled from the document.
    EXPECT_TRUE(hit_for(provider_of(chat)->search("while the catalogue opened"),
                        app::message_address("m_meanwhile")));
}

}  // namespace
}  // namespace resources_test
