/*
 * Drives the chat's text action handlers from argument to decoded payload. A spec is built with
 * ids and, for posts, the known people; its produce call then receives the typed text under the
 * argument name "value", and the resulting payload is decoded and compared with typed data.
 * run_action is the shared path for payloads of kind chat.action, while the attachment test
 * decodes a chat.operation itself. One spec can produce repeatedly, which the thread test does
 * from several threads at once. The last test covers the clock helpers and uses no spec.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/action_specs.hpp"
#include "actions/resource_handlers.hpp"

namespace actions {
namespace {

using model::ChatAction;
using model::ChatOperation;
using pelk_actions::params::ActionArgs;

// The action spec's payload for the argument, decoded; an absent text leaves the argument out.
ChatAction run_action(const pelk_actions::resource::ActionSpec& spec,
                      std::optional<std::string> text) {
    ActionArgs args;
    if (text) args.set_text("value", *text);
    auto produced = spec.produce(args);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The early
    // return below keeps a failed result from being dereferenced.
    EXPECT_TRUE(produced.ok()) << produced.error().debug();
    if (!produced.ok()) return {};
    EXPECT_EQ(produced->kind, "chat.action");
    auto decoded = model::decode_chat_action(produced->payload_text());
    EXPECT_TRUE(decoded.ok()) << decoded.message();
    return decoded.ok() ? decoded.value() : ChatAction{};
}

// Accepts the prefix followed by exactly 32 lowercase hex digits, so an id with prefix "m_" is 34
// characters long. Uppercase digits are rejected.
bool is_new_id(const std::string& id, const std::string& prefix) {
    if (id.rfind(prefix, 0) != 0 || id.size() != prefix.size() + 32) return false;
    for (char c : id.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The third value of each person comes back as the last value of a mention: true for u_bot, false
// for u_ana. The second is the name matched after the @ sign.
const std::vector<KnownPerson> kPeople = {{"u_ana", "ana", false}, {"u_bot", "helper", true}};

TEST(actions_Handlers, PostSendsTheTextAsTypedWithItsMentions) {
    auto spec = post_spec(kPeople, "c_1", "u_me");
    // Read before the post is produced, so the post's time can be equal or later but not earlier.
    // Equality is normal, since both are whole seconds.
    const std::int64_t before = now_secs_or_zero();
    auto action = run_action(spec, std::string("  hi @helper, @ana  "));
    const auto& send = std::get<ChatAction::SendMessage>(action.value);
    EXPECT_EQ(send.channel, "c_1");
    EXPECT_TRUE(is_new_id(send.id, "m_")) << send.id;
    EXPECT_EQ(send.author, "u_me");
    EXPECT_GE(send.ts, before);
    EXPECT_EQ(send.text, "  hi @helper, @ana  ");
    EXPECT_EQ(send.parent, std::nullopt);
    EXPECT_EQ(send.attachment, std::nullopt);
    EXPECT_EQ(send.reference, std::nullopt);
    // Start and length count from the untrimmed text and include the @ sign. Two spaces and "hi "
    // put @helper at 5 with length 7; the comma and space at 12 and 13 put @ana at 14 with length
    // 4.
    EXPECT_EQ(send.mentions,
              (std::vector<model::Mention>{{"u_bot", 5, 7, true}, {"u_ana", 14, 4, false}}));

    // Each post gets its own id.
    auto again = run_action(spec, std::string("x"));
    EXPECT_NE(std::get<ChatAction::SendMessage>(again.value).id, send.id);
}

TEST(actions_Handlers, AMissingOrEmptyTextStillPosts) {
    // The two cases take different paths: with no value run_action never calls set_text, while ""
    // sets an argument that is present but empty.
    for (std::optional<std::string> text :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(text ? "empty text" : "no argument");
        auto action = run_action(post_spec(kPeople, "c_1", "u_me"), text);
        const auto& send = std::get<ChatAction::SendMessage>(action.value);
        EXPECT_EQ(send.text, "");
        EXPECT_TRUE(send.mentions.empty());
    }
}

TEST(actions_Handlers, BadUtf8IsRepairedBeforeMentionsAreFound) {
    // The writer turns the stray byte into U+FFFD (three bytes): the mention must point into
    // the text that is actually sent.
    auto action = run_action(post_spec(kPeople, "c_1", "u_me"), std::string("\xFF @ana"));
    const auto& send = std::get<ChatAction::SendMessage>(action.value);
    EXPECT_EQ(send.text, "\xEF\xBF\xBD @ana");
    // ASSERT, because the next line indexes the first mention.
    ASSERT_EQ(send.mentions.size(), 1u);
    // Offsets are bytes of the repaired text. In the raw input the @ is at byte 2, after the
    // repair at byte 4; cutting at the old offset would start inside the replacement character.
    EXPECT_EQ(send.text.substr(send.mentions[0].start, send.mentions[0].len), "@ana");
}

TEST(actions_Handlers, EditKeepsTheTextAsTyped) {
    // Unlike the rename handlers, an edit keeps its outer spaces, since they are part of the
    // message.
    auto action = run_action(edit_message_spec("c_1", "m_1"), std::string(" new text "));
    const auto& edit = std::get<ChatAction::EditMessage>(action.value);
    EXPECT_EQ(edit.channel, "c_1");
    EXPECT_EQ(edit.id, "m_1");
    EXPECT_EQ(edit.text, " new text ");
    EXPECT_GT(edit.ts, 0);
}

TEST(actions_Handlers, TextHandlersTrimUnicodeWhiteSpace) {
    // No-break space, ideographic space, tab and line feed are all White_Space.
    const std::string padded = "\u00A0\u3000\t general chat \n\u3000";
    {
        auto action = run_action(rename_channel_spec("c_1"), padded);
        EXPECT_EQ(action, (ChatAction{ChatAction::RenameChannel{"c_1", "general chat"}}));
    }
    {
        auto action = run_action(rename_category_spec("cat_1"), padded);
        EXPECT_EQ(action, (ChatAction{ChatAction::RenameCategory{"cat_1", "general chat"}}));
    }
    {
        auto action = run_action(react_spec("c_1", "m_1", "u_me"), std::string(" 👍\u00A0"));
        EXPECT_EQ(action, (ChatAction{ChatAction::AddReaction{"c_1", "m_1", "👍", "u_me"}}));
    }
    {
        // A zero-width space is not White_Space and stays.
        auto action = run_action(rename_channel_spec("c_1"), std::string("\u200Bx "));
        // Only the trailing space goes, so a name can begin with an invisible character and count
        // as not empty.
        EXPECT_EQ(action, (ChatAction{ChatAction::RenameChannel{"c_1", "\u200Bx"}}));
    }
}

TEST(actions_Handlers, EmptyNamesPassThroughWhereNoDefaultIsGiven) {
    // Trimming three spaces leaves "", and the rename carries that on. Unlike the creating
    // handlers below, these do not substitute a name.
    EXPECT_EQ(run_action(rename_channel_spec("c_1"), std::string("   ")),
              (ChatAction{ChatAction::RenameChannel{"c_1", ""}}));
    EXPECT_EQ(run_action(rename_category_spec("cat_1"), std::nullopt),
              (ChatAction{ChatAction::RenameCategory{"cat_1", ""}}));
    EXPECT_EQ(run_action(react_spec("c_1", "m_1", "u_me"), std::string(" ")),
              (ChatAction{ChatAction::AddReaction{"c_1", "m_1", "", "u_me"}}));
}

TEST(actions_Handlers, NewChannelAndCategoryFallBackToDefaultNames) {
    // One typed text with the name expected from each creating handler. The defaults differ
    // between channel and category, while a real name gives the same trimmed result for both.
    struct Row {
        std::string name;
        std::optional<std::string> text;
        std::string channel_name;
        std::string category_name;
    };
    const std::vector<Row> rows = {
        {"spaces only", std::string("   "), "new-channel", "New Category"},
        {"empty", std::string(""), "new-channel", "New Category"},
        {"no argument", std::nullopt, "new-channel", "New Category"},
        {"a name", std::string(" design "), "design", "design"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken by value: the action returned by run_action is a temporary that ends with this
        // statement, so a reference into it would dangle.
        auto channel = std::get<ChatAction::CreateChannel>(
            run_action(new_channel_spec("ws_1"), row.text).value);
        EXPECT_EQ(channel.workspace, "ws_1");
        EXPECT_EQ(channel.category, "");
        EXPECT_TRUE(is_new_id(channel.id, "c_")) << channel.id;
        EXPECT_EQ(channel.name, row.channel_name);
        EXPECT_EQ(channel.kind, model::ChannelKind::Text);

        auto category = std::get<ChatAction::CreateCategory>(
            run_action(new_category_spec("ws_1"), row.text).value);
        EXPECT_EQ(category.workspace, "ws_1");
        EXPECT_TRUE(is_new_id(category.id, "cat_")) << category.id;
        EXPECT_EQ(category.name, row.category_name);
    }
}

TEST(actions_Handlers, AttachTrimsThePathAndReturnsAnOperation) {
    // Calls produce directly because run_action expects kind chat.action and decodes only that.
    auto produced =
        attach_spec("c_1").produce(ActionArgs{}.set_text("value", "  /var/workspace/report.pdf\n"));
    ASSERT_TRUE(produced.ok()) << produced.error().debug();
    EXPECT_EQ(produced->kind, "chat.operation");
    auto decoded = model::decode_chat_operation(produced->payload_text());
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(decoded.value(),
              (ChatOperation{ChatOperation::ImportAttachment{"c_1", "/var/workspace/report.pdf"}}));
}

TEST(actions_Handlers, OneHandlerServesManyThreads) {
    auto spec = post_spec(kPeople, "c_1", "u_me");
    constexpr int kThreads = 4;
    constexpr int kPosts = 50;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own element. That is why no lock is needed.
    std::vector<std::vector<ChatAction::SendMessage>> sent(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&spec, &sent, t] {
            for (int i = 0; i < kPosts; ++i) {
                auto produced = spec.produce(ActionArgs{}.set_text("value", "@ana hi"));
                // A failure is skipped here and shows up after the join as fewer than 50 posts for
                // that thread.
                if (!produced.ok()) continue;
                auto decoded = model::decode_chat_action(produced->payload_text());
                if (decoded.ok())
                    sent[t].push_back(std::get<ChatAction::SendMessage>(decoded.value().value));
            }
        });
    }
    // Joining first makes the threads' writes visible to the checks below.
    for (auto& thread : threads) thread.join();
    std::set<std::string> ids;
    for (const auto& posts : sent) {
        ASSERT_EQ(posts.size(), static_cast<std::size_t>(kPosts));
        for (const auto& send : posts) {
            EXPECT_EQ(send.mentions, (std::vector<model::Mention>{{"u_ana", 0, 4, false}}));
            ids.insert(send.id);
        }
    }
    // A set drops duplicates, so 4 threads with 50 posts each must leave 200 ids. One id handed
    // out twice would leave 199.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPosts));
}

TEST(actions_Handlers, ClocksBeforeTheEpochGiveZero) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(secs_or_zero(epoch - hours(24)), 0);
    // One millisecond before the epoch is the edge: rounding down would give -1 without the clamp
    // to zero. Later times lose their fraction, so 2500 ms gives 2.
    EXPECT_EQ(secs_or_zero(epoch - milliseconds(1)), 0);
    EXPECT_EQ(secs_or_zero(epoch), 0);
    EXPECT_EQ(secs_or_zero(epoch + milliseconds(2500)), 2);
    // Shows that the real clock is being read, as the zero fallback would fail here.
    EXPECT_GT(now_secs_or_zero(), 1'600'000'000);
}

}  // namespace
}  // namespace actions
