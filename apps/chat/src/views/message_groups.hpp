#pragma once
// Runs of consecutive top-level messages by one author, and the replies to a message.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/records.hpp"

namespace views {

struct MessageGroup {
    std::string author;
    std::vector<std::size_t> indices;  // into the list given, in list order
    bool operator==(const MessageGroup&) const = default;
};

// A top-level message joins the last group when it has the same author and lies within 300
// seconds (either way) of the group's last message; replies are skipped and never split a group.
std::vector<MessageGroup> group_messages(std::span<const doc::Message> messages);
// The rule above for one top-level message following the last one of a group.
bool joins_group(const doc::Message& previous, const doc::Message& next);

// How many messages of the list reply to the id.
std::size_t reply_count(std::span<const doc::Message> messages, std::string_view id);
// The distinct authors of those replies, in order of first appearance.
std::vector<std::string> reply_authors(std::span<const doc::Message> messages, std::string_view id);

}  // namespace views
