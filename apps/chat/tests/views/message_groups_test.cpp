// Grouping of consecutive messages by author, and the replies to a message.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "views/message_groups.hpp"

namespace {

using views::MessageGroup;

// Feeds small message lists to the grouping and reply functions and compares whole results. A
// group holds an author and the indices of its messages in the input list, so skipped replies
// leave gaps in the numbering. A message built here is top-level with an empty id unless a parent
// or id is given; a parent is what makes it a reply.
doc::Message msg(std::string author, std::int64_t ts,
                 std::optional<std::string> parent = std::nullopt, std::string id = "") {
    doc::Message m;
    m.id = std::move(id);
    m.author = std::move(author);
    m.ts = ts;
    m.parent = std::move(parent);
    return m;
}

TEST(views_GroupMessages, Table) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        const char* name;
        std::vector<doc::Message> messages;
        std::vector<MessageGroup> groups;
    };
    // The time limit is inclusive and works in both directions: 1000 to 900 is 100 and joins, 1000
    // to 699 is 301 and splits. In the row 0, 250, 500, 10 the last message is 490 from its
    // predecessor, so it splits despite being only 10 from the first. The difference between kMin
    // and kMax does not fit in 64 signed bits, while kMax - 300 is exactly 300 away and joins.
    const std::vector<Row> rows = {
        {"empty list", {}, {}},
        {"a run within five minutes of each other stays one group",
         {msg("A", 0), msg("A", 300), msg("A", 600)},
         {{"A", {0, 1, 2}}}},
        {"a gap of 301 seconds splits", {msg("A", 0), msg("A", 301)}, {{"A", {0}}, {"A", {1}}}},
        {"another author splits",
         {msg("A", 0), msg("B", 10), msg("A", 20)},
         {{"A", {0}}, {"B", {1}}, {"A", {2}}}},
        {"a reply in between neither splits nor joins",
         {msg("A", 0), msg("B", 5, "m_x"), msg("A", 10)},
         {{"A", {0, 2}}}},
        {"a reply by the same author is skipped too",
         {msg("A", 0), msg("A", 5, "m_x")},
         {{"A", {0}}}},
        {"only replies", {msg("A", 0, "m_x"), msg("B", 0, "m_x")}, {}},
        {"out of order by 100 seconds stays together",
         {msg("A", 1000), msg("A", 900)},
         {{"A", {0, 1}}}},
        {"out of order by more than 300 splits",
         {msg("A", 1000), msg("A", 699)},
         {{"A", {0}}, {"A", {1}}}},
        {"distance is to the group's last message, not its first",
         {msg("A", 0), msg("A", 250), msg("A", 500), msg("A", 10)},
         {{"A", {0, 1, 2}}, {"A", {3}}}},
        {"extreme times do not overflow",
         {msg("A", kMin), msg("A", kMax), msg("A", kMax - 300)},
         {{"A", {0}}, {"A", {1, 2}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(views::group_messages(row.messages), row.groups);
    }
}

TEST(views_Replies, CountAndAuthorsInOrderOfFirstAppearance) {
    // C replies to "m_2" before that message appears in the list, so the position of the parent
    // must not matter. B replies twice to "m_1": it counts twice but is listed once.
    std::vector<doc::Message> messages = {
        msg("A", 0, std::nullopt, "m_1"),
        msg("B", 1, "m_1"),
        msg("C", 2, "m_2"),
        msg("A", 3, "m_1"),
        msg("B", 4, "m_1"),
        msg("D", 5, std::nullopt, "m_2"),
    };
    EXPECT_EQ(views::reply_count(messages, "m_1"), 3u);
    EXPECT_EQ(views::reply_authors(messages, "m_1"), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(views::reply_count(messages, "m_2"), 1u);
    EXPECT_EQ(views::reply_authors(messages, "m_2"), std::vector<std::string>{"C"});
    EXPECT_EQ(views::reply_count(messages, "m_none"), 0u);
    EXPECT_TRUE(views::reply_authors(messages, "m_none").empty());
    // A top-level message with an empty id is not a reply to "".
    EXPECT_EQ(views::reply_count(std::vector<doc::Message>{msg("A", 0)}, ""), 0u);
}

}  // namespace
