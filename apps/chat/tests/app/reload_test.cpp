// Reading only what changed: after every kind of change, made here or by another writer and
// merged in, the lists and the conversation's rows equal those of reading everything again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "app_fixture.hpp"
#include "doc/apply.hpp"
#include "doc/readers.hpp"
#include "doc/seed.hpp"
#include "pelk_ui/wake.hpp"

namespace {

using app::ChatApp;
using app_test::Host;
namespace build = actions::build;

std::string id_of(int n) {
    std::string hex = std::to_string(n);
    return "m_" + std::string(32 - hex.size(), '0') + hex;
}

model::ChatAction message(std::string_view channel, int n, std::string_view author,
                          std::string_view text, std::optional<std::string> parent = std::nullopt) {
    return build::send_message(channel, id_of(n), author, 1782477000 + n, text, std::move(parent),
                               std::nullopt, {});
}

// What a fresh app object with the same selection reads from the same document.
app_test::Lists full_read(const ChatApp& chat, crdt::Document& doc) {
    auto fresh = ChatApp::new_for_screenshot();
    fresh->identity = chat.identity;
    fresh->former_self_ids = chat.former_self_ids;
    fresh->current_workspace = chat.current_workspace;
    fresh->context_workspace = chat.context_workspace;
    fresh->current_channel = chat.current_channel;
    fresh->thread_parent = chat.thread_parent;
    // The same device: its drafts are the kept app's, not the document's.
    fresh->drafts.write(chat.current_channel, chat.drafts.read(chat.current_channel));
    if (auto thread = chat.thread_draft_key())
        fresh->drafts.write(*thread, chat.drafts.read(*thread));
    // A long channel's first read shows its newest messages alone; the next one reads it all.
    do {
        fresh->reload_from_doc(doc);
    } while (fresh->lists_partial());
    return app_test::lists_of(*fresh);
}

// Field by field, so that a failure names the list that differs.
void expect_same(const app_test::Lists& kept, const app_test::Lists& full) {
    EXPECT_EQ(kept.workspaces, full.workspaces);
    EXPECT_EQ(kept.channels, full.channels);
    EXPECT_EQ(kept.categories, full.categories);
    EXPECT_EQ(kept.people, full.people);
    EXPECT_EQ(kept.messages, full.messages);
    EXPECT_EQ(kept.all_messages, full.all_messages);
    EXPECT_EQ(kept.users, full.users);
    EXPECT_EQ(kept.voice_members, full.voice_members);
    EXPECT_EQ(kept.channel_draft, full.channel_draft);
    EXPECT_EQ(kept.thread_draft, full.thread_draft);
    EXPECT_EQ(kept.current_channel, full.current_channel);
    EXPECT_EQ(kept.context_workspace, full.context_workspace);
}

TEST(app_Reload, EveryKindOfChangeReadsAsAFullReadWouldHereAndFromAnotherWriter) {
    using Change = std::function<void(Host&, crdt::Document & writer)>;
    auto apply = [](model::ChatAction action) {
        return [action](Host&, crdt::Document& writer) {
            ASSERT_TRUE(doc::apply(writer, action).ok());
        };
    };
    struct Row {
        const char* name;
        Change change;
    };
    model::AgentWork work{
        model::AgentWorkState{model::AgentWorkState::Taken{}}, 1782477100, std::nullopt, {}};
    const Row rows[] = {
        {"a message in the open channel", apply(message("c_crit", 1, "u_nora", "first"))},
        {"two more, one from a known author",
         [&](Host& host, crdt::Document& writer) {
             apply(message("c_crit", 2, "u_nora", "second"))(host, writer);
             apply(message("c_crit", 3, "u_ezra", "third"))(host, writer);
         }},
        {"a reply in a thread", apply(message("c_crit", 4, "u_juno", "a reply", "m_concept"))},
        {"a message in another channel",
         apply(message("c_frontend", 5, "u_stranger", "elsewhere"))},
        {"an edit", apply(build::edit_message("c_crit", "m_open", "edited text", 1782477200))},
        {"a reaction", apply(build::add_reaction("c_crit", id_of(1), "🎉", "u_someone_new"))},
        {"a reaction taken back",
         apply(build::remove_reaction("c_crit", id_of(1), "🎉", "u_someone_new"))},
        {"a pin", apply(build::pin_message("c_crit", id_of(2), true))},
        {"agent work", apply(build::set_agent_work("c_crit", id_of(3), work, std::nullopt))},
        {"a deleted message in the middle", apply(build::delete_message("c_crit", "m_ezra"))},
        {"a deleted thread root", apply(build::delete_message("c_crit", "m_concept"))},
        {"a read mark of another person", apply(build::mark_read("c_frontend", "u_me", 1))},
        {"a renamed channel", apply(build::rename_channel("c_frontend", "front-of-house"))},
        {"a new channel with a message",
         [&](Host& host, crdt::Document& writer) {
             apply(build::create_channel("ws_acme", "", "c_new", "new-one",
                                         model::ChannelKind::Text))(host, writer);
             apply(message("c_new", 6, "u_newcomer", "hello"))(host, writer);
         }},
        {"a deleted channel", apply(build::delete_channel("c_new"))},
        {"someone joins a call", apply(build::join_call("c_standup", "u_nora"))},
    };

    for (bool from_another_writer : {false, true}) {
        SCOPED_TRACE(from_another_writer ? "from another writer" : "here");
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        ASSERT_TRUE(host.frame().ok());
        crdt::Document other = host.doc().fork({9, 9, 9});
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            if (from_another_writer) {
                // The other writer catches up first, so that its change lands where it meant it.
                ASSERT_TRUE(other.merge(host.doc()).ok());
                row.change(host, other);
                ASSERT_TRUE(host.doc().merge(other).ok());
            } else {
                row.change(host, host.doc());
            }
            ASSERT_TRUE(host.frame().ok());
            expect_same(app_test::lists_of(chat), full_read(chat, host.doc()));
            // The rows the conversation updated are those it builds from nothing.
            double updated = chat.conversation_content_height;
            chat.conversation_cache.reset();
            ASSERT_TRUE(host.frame().ok());
            EXPECT_DOUBLE_EQ(chat.conversation_content_height, updated);
        }
    }
}

TEST(app_Reload, ConcurrentMessagesMergedInBetweenEarlierOnesReadInTheMergedOrder) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    crdt::Document other = host.doc().fork({9, 9, 9});
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(doc::apply(host.doc(), message("c_crit", 10 + n, "u_me", "mine")).ok());
        ASSERT_TRUE(doc::apply(other, message("c_crit", 20 + n, "u_nora", "theirs")).ok());
    }
    ASSERT_TRUE(host.frame().ok());
    ASSERT_TRUE(host.doc().merge(other).ok());
    ASSERT_TRUE(host.frame().ok());
    expect_same(app_test::lists_of(chat), full_read(chat, host.doc()));
    double updated = chat.conversation_content_height;
    chat.conversation_cache.reset();
    ASSERT_TRUE(host.frame().ok());
    EXPECT_DOUBLE_EQ(chat.conversation_content_height, updated);
}

TEST(app_Reload, TypingADraftReadsNoMessageList) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    chat.screenshot_composer_text.reset();
    ASSERT_TRUE(host.frame().ok());
    auto generation = chat.message_changes.generation();
    const doc::Message* first = chat.messages.data();
    ASSERT_TRUE(host.host().type_text("hello"));
    ASSERT_TRUE(host.frame().ok());
    EXPECT_EQ(chat.channel_draft, "hello");
    EXPECT_EQ(chat.message_changes.generation(), generation);
    EXPECT_EQ(chat.messages.data(), first);
    expect_same(app_test::lists_of(chat), full_read(chat, host.doc()));
}

// A long history, read first for the first frame: the open channel shows its newest messages
// alone, then each frame reads an older piece, woken rather than timed, until the lists equal a
// full read, whatever the channel holds and wherever the pieces end. Nothing is decided from a
// part (the open thread, the read mark); an open thread or a reveal whose message is not read
// yet reads the rest at once.
TEST(app_Reload, ALongChannelShowsItsNewestMessagesFirstAndThenReadsAsAFullRead) {
    struct Row {
        const char* name;
        int messages;
        int reply_every;  // 0: no replies
        bool thread_open_on_oldest;
        bool no_selection = false;    // as a normal start: the first read chooses the workspace
        bool long_elsewhere = false;  // another channel as long, out of view
        std::size_t piece = app::kReadPiece;
        bool reveal_oldest = false;
    };
    const int share = static_cast<int>(app::kFirstFrameMessages);
    const int longest = share * 3;
    const Row rows[] = {
        {"plain messages", longest, 0, false},
        {"with replies, the thread of the oldest open", longest, 7, true, false, false, 100},
        {"just past the first frame's share", share + 1, 0, false},
        {"opened by the first read's choice of workspace", longest, 0, false, true},
        {"another long channel out of view", longest, 0, false, false, true},
        {"pieces that end where the list begins", share + 600, 0, false, false, false, 200},
        {"a last piece shorter than the others", share + 500, 3, false, false, false, 200},
        {"one message a piece", share + 5, 0, false, false, false, 1},
        {"another long channel read after the open one", share + 300, 0, false, false, true, 500},
        {"a reveal of the oldest message", longest, 0, false, false, false, 100, true},
    };
    // The channel a start without a selection opens.
    auto chosen_channel = [] {
        Host probe(ChatApp::new_for_screenshot());
        probe.chat().current_workspace = "ws_gone";
        EXPECT_TRUE(probe.frame().ok());
        return probe.chat().current_channel;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Host host(ChatApp::new_for_screenshot());
        ChatApp& chat = host.chat();
        chat.upkeep.read_piece = row.piece;
        doc::seed_demo(host.doc());
        std::string channel = "c_crit";
        if (row.no_selection) {
            channel = chosen_channel();
            chat.current_workspace = "ws_gone";
        }
        for (int n = 0; n < row.messages; ++n) {
            std::optional<std::string> parent;
            if (row.reply_every && n % row.reply_every == row.reply_every - 1)
                parent = id_of(10000);
            ASSERT_TRUE(
                doc::apply(host.doc(), message(channel, 10000 + n, n % 2 ? "u_nora" : "u_me",
                                               "history", parent))
                    .ok());
        }
        ASSERT_TRUE(doc::apply(host.doc(), message("c_general", 1, "u_nora", "elsewhere")).ok());
        for (int n = 0; row.long_elsewhere && n < longest; ++n)
            ASSERT_TRUE(
                doc::apply(host.doc(), message("c_general", 50000 + n, "u_nora", "there")).ok());
        chat.thread_parent = row.thread_open_on_oldest ? std::optional(id_of(10000)) : std::nullopt;
        if (row.reveal_oldest) {
            chat.revealed_message = id_of(10000);
            chat.reveal_pending = true;
            chat.stick_to_latest = false;
        }
        std::int64_t mark_before = doc::read_mark(host.doc(), channel, chat.identity.id);

        auto wakes = pelk_ui::wake::wake_requests();
        ASSERT_TRUE(host.frame().ok());
        ASSERT_EQ(chat.current_channel, channel);
        ASSERT_TRUE(chat.messages_partial);
        EXPECT_GT(pelk_ui::wake::wake_requests(), wakes);  // the next piece's frame
        EXPECT_TRUE(chat.needs_animation_frame());
        auto full = full_read(chat, host.doc());
        ASSERT_GT(full.messages.size(), app::kFirstFrameMessages);
        std::vector<doc::Message> newest(
            full.messages.end() - static_cast<std::ptrdiff_t>(app::kFirstFrameMessages),
            full.messages.end());
        EXPECT_EQ(chat.messages, newest);
        // Unread counts of the others included, but for a long one, read with the rest.
        if (!row.long_elsewhere) EXPECT_EQ(chat.channels, full.channels);
        EXPECT_EQ(chat.thread_parent.has_value(), row.thread_open_on_oldest);
        EXPECT_EQ(doc::read_mark(host.doc(), channel, chat.identity.id), mark_before);
        EXPECT_FALSE(chat.hit_regions.empty());  // the first frame painted the newest rows

        // Older rows come a piece a frame, each list the newest part of the whole one.
        std::size_t rest = full.messages.size() - app::kFirstFrameMessages;
        if (row.long_elsewhere) rest += static_cast<std::size_t>(longest) + 1;
        std::size_t pieces = (rest + row.piece - 1) / row.piece;
        if (row.thread_open_on_oldest || row.reveal_oldest) pieces = 1;
        std::size_t frames = 0;
        while (chat.lists_partial() && frames <= pieces) {
            std::size_t before = chat.messages.size();
            wakes = pelk_ui::wake::wake_requests();
            ASSERT_TRUE(host.frame().ok());
            ++frames;
            ASSERT_LE(chat.messages.size(), full.messages.size());
            EXPECT_TRUE(std::equal(
                chat.messages.begin(), chat.messages.end(),
                full.messages.end() - static_cast<std::ptrdiff_t>(chat.messages.size())));
            if (!row.thread_open_on_oldest && !row.reveal_oldest)
                EXPECT_LE(chat.messages.size(), before + row.piece);
            if (chat.lists_partial()) EXPECT_GT(pelk_ui::wake::wake_requests(), wakes);
            if (chat.messages_partial)
                EXPECT_EQ(doc::read_mark(host.doc(), channel, chat.identity.id), mark_before);
        }
        EXPECT_EQ(frames, pieces);
        EXPECT_FALSE(chat.messages_partial);
        EXPECT_FALSE(chat.lists_partial());
        expect_same(app_test::lists_of(chat), full_read(chat, host.doc()));
        EXPECT_EQ(chat.thread_parent.has_value(), row.thread_open_on_oldest);
        if (row.reveal_oldest) {
            EXPECT_FALSE(chat.reveal_pending);
            chat.stick_to_latest = true;
            ASSERT_TRUE(host.frame().ok());
        }
        EXPECT_EQ(doc::read_mark(host.doc(), channel, chat.identity.id),
                  static_cast<std::int64_t>(doc::top_level_count(host.doc(), channel)));

        // And it stays so as the channel changes.
        ASSERT_TRUE(doc::apply(host.doc(), message(channel, 1, "u_nora", "newest")).ok());
        ASSERT_TRUE(host.frame().ok());
        expect_same(app_test::lists_of(chat), full_read(chat, host.doc()));
        // Rows updated are rows rebuilt; after a reveal far back the rows built for it are
        // measured, which rebuilt rows only estimate.
        if (row.reveal_oldest) continue;
        double updated = chat.conversation_content_height;
        chat.conversation_cache.reset();
        ASSERT_TRUE(host.frame().ok());
        EXPECT_DOUBLE_EQ(chat.conversation_content_height, updated);
    }
}

// Older rows read in above the ones on screen leave those where they were.
TEST(app_Reload, OlderPiecesKeepTheRowsOnScreenWhereTheyWere) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    chat.upkeep.read_piece = 150;
    doc::seed_demo(host.doc());
    const int count = static_cast<int>(app::kFirstFrameMessages) + 600;
    for (int n = 0; n < count; ++n) {
        ASSERT_TRUE(doc::apply(host.doc(), message("c_crit", 10000 + n, n % 5 ? "u_nora" : "u_me",
                                                   "line " + std::to_string(n)))
                        .ok());
    }
    ASSERT_TRUE(host.frame().ok());
    ASSERT_TRUE(chat.messages_partial);
    chat.stick_to_latest = false;
    chat.conversation_scroll = 600;
    ASSERT_TRUE(host.frame().ok());
    // A message in view, and where its row is.
    auto row_of = [&](const std::string& id) -> std::optional<pelk_ui::Rect> {
        for (const auto& region : chat.hit_regions) {
            if (auto* menu = std::get_if<app::target::MessageMenu>(&region.target);
                menu && menu->msg == id)
                return region.rect;
        }
        return std::nullopt;
    };
    std::string shown;
    for (const auto& region : chat.hit_regions) {
        if (auto* menu = std::get_if<app::target::MessageMenu>(&region.target)) shown = menu->msg;
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_NE(shown, chat.messages.back().id);  // scrolled up from the newest
    auto before = row_of(shown);
    int frames = 0;
    while (chat.lists_partial() && frames++ < 10) {
        ASSERT_TRUE(host.frame().ok());
        SCOPED_TRACE(chat.messages.size());
        EXPECT_EQ(row_of(shown), before);
        EXPECT_FALSE(chat.stick_to_latest);
    }
    EXPECT_FALSE(chat.lists_partial());
    EXPECT_EQ(chat.messages.size(), full_read(chat, host.doc()).messages.size());
}

// Of a channel left, the app keeps its messages and counts (the catalogue and the sidebar read
// them), not what only its view used.
TEST(app_Reload, SwitchingAwayDropsTheMessageIndexOfTheChannelLeft) {
    Host host(ChatApp::new_for_screenshot());
    ChatApp& chat = host.chat();
    ASSERT_TRUE(host.frame().ok());
    for (int n = 0; n < 50; ++n)
        ASSERT_TRUE(doc::apply(host.doc(), message("c_crit", 10000 + n, "u_nora", "one")).ok());
    ASSERT_TRUE(host.frame().ok());
    ASSERT_NE(chat.message_with_id(id_of(10000)), nullptr);
    ASSERT_TRUE(chat.message_index);

    ASSERT_TRUE(doc::apply(host.doc(), message("c_general", 1, "u_nora", "plain")).ok());
    chat.current_channel = "c_general";
    chat.thread_parent.reset();
    ASSERT_TRUE(host.frame().ok());
    EXPECT_FALSE(chat.message_index);
    // Looked up again, it answers from the channel in view.
    EXPECT_EQ(chat.message_with_id(id_of(10000)), nullptr);
    ASSERT_NE(chat.message_with_id(id_of(1)), nullptr);
}

}  // namespace
