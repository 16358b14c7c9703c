// Accessibility nodes of the conversation's messages.

#include <gtest/gtest.h>

#include <vector>

#include "pelk_ui/a11y.hpp"
#include "views/access_nodes.hpp"

namespace {

using pelk_ui::a11y::hash_part;
using pelk_ui::a11y::kFnvOffset;

// Builds messages by hand, passes them with a list of people to message_access_node, and checks
// the nodes that come back. A message without a parent becomes one node, labelled with its
// author's name and its text, and replies are left out. The node's id is a hash of the message id,
// so it stays the same when the text or the list around it changes.
doc::Message message(std::string id, std::string author, std::string text,
                     std::optional<std::string> parent = std::nullopt) {
    doc::Message m;
    m.id = std::move(id);
    m.channel = "c_general";
    m.author = std::move(author);
    m.text = std::move(text);
    m.parent = std::move(parent);
    return m;
}

TEST(views_MessageAccessNode, OneListItemPerTopLevelMessage) {
    std::vector<doc::Person> people = {{"u_ada", "Ada Lovelace", "AL", 2, {}, false},
                                       {"u_bot", "Helper", "H", 4, {}, true}};
    std::vector<doc::Message> messages = {
        message("m_1", "u_ada", "Hello"),
        message("m_2", "u_bot", "On it", "m_1"),
        message("m_3", "u_gone", ""),
        message("m_4", "u_bot", "Done: see #general"),
    };
    auto nodes = views::message_access_node(messages, people);
    // Four messages give three nodes because m_2 is a reply to m_1. The loop below relies on this
    // size to stay inside rows.
    ASSERT_EQ(nodes.size(), 3u);
    struct Row {
        const char* id;
        const char* label;
    };
    // m_3 has an author who is not among the people and no text, yet keeps its node and the
    // separator after the name.
    const Row rows[] = {{"m_1", "Ada Lovelace: Hello"},
                        {"m_3", "Unknown person: "},
                        {"m_4", "Helper: Done: see #general"}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(nodes[i].label, rows[i].label);
        EXPECT_EQ(nodes[i].role, 9u);
        // The id hashes the message id, then "message", each part closed by a 0xff byte.
        EXPECT_EQ(nodes[i].id, hash_part(hash_part(kFnvOffset, rows[i].id), "message"));
        EXPECT_TRUE(nodes[i].description.empty());
        EXPECT_TRUE(nodes[i].identifier.empty());
    }
    EXPECT_TRUE(views::message_access_node({}, people).empty());
}

// Computes the hash without hash_part, so a change to that helper is noticed here even though the
// test above, which uses it on both sides, would still pass.
TEST(views_MessageAccessNode, IdsAreFnv1aOverTheParts) {
    // Worked by hand: FNV-1a 64 over "m_1" 0xff "message" 0xff.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The bytes must be unsigned: where char is signed, 0xff would be sign-extended and flip the
    // upper bits of h as well.
    for (unsigned char c : std::string("m_1\xff"
                                       "message\xff")) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    auto nodes =
        views::message_access_node(std::vector<doc::Message>{message("m_1", "u", "x")}, {});
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, h);
}

}  // namespace
