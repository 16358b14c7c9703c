/*
 * Builds actions and channels with fixed defaults and applies them, so a test spells out only what
 * it is about. A typical test creates a channel with text_channel, makes a message with send and
 * hands it to run, which fails the test if apply reports an error.
 */
#pragma once
// Small helpers shared by the document tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crdt/document.hpp"
#include "doc/access.hpp"
#include "doc/apply.hpp"
#include "doc/writers.hpp"

namespace doc::testing {

using model::ChatAction;

// A failed ASSERT_TRUE returns from this helper only; the calling test carries on.
inline void run(crdt::Document& d, ChatAction::SendMessage a) {
    ASSERT_TRUE(apply(d, ChatAction{std::move(a)}).ok());
}

template <typename Variant>
void run(crdt::Document& d, Variant a) {
    ASSERT_TRUE(apply(d, ChatAction{std::move(a)}).ok());
}

// Without a parent the message is top-level. The time is a constant, so results do not depend on
// the clock.
inline ChatAction::SendMessage send(std::string channel, std::string id, std::string text = "hi",
                                    std::optional<std::string> parent = std::nullopt) {
    ChatAction::SendMessage a;
    a.channel = std::move(channel);
    a.id = std::move(id);
    a.author = "u_a";
    a.ts = 100;
    a.text = std::move(text);
    a.parent = std::move(parent);
    return a;
}

inline void text_channel(crdt::Document& d, const std::string& id,
                         const std::string& category = "cat", std::uint32_t order = 0,
                         const std::string& workspace = "ws") {
    put_channel(d, id, workspace, category, id, "", model::ChannelKind::Text, order);
}

// Commits, runs `change`, commits again: true when the document recorded no change.
template <typename Change>
bool leaves_unchanged(crdt::Document& d, Change change) {
    // Pending edits are committed first so that they are not blamed on `change`; after that the
    // heads move only if it recorded something.
    d.commit();
    auto before = d.heads();
    change();
    d.commit();
    return d.heads() == before;
}

// The channel must have a map at `index`, because the expectations do not stop before the values
// are dereferenced.
inline ObjId message_map(const crdt::Document& d, const std::string& channel, std::size_t index) {
    auto messages = get_map(d, ROOT, "messages");
    EXPECT_TRUE(messages);
    auto list = get_list(d, *messages, channel);
    EXPECT_TRUE(list);
    auto map = list_map_at(d, *list, index);
    EXPECT_TRUE(map);
    return *map;
}

}  // namespace doc::testing
