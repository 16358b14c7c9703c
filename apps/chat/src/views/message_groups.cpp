/*
 * Gathers a flat message list into runs by author and finds the replies to one message. Every
 * function reads the span in the order given, and a group's indices point into that span, so they
 * go stale when the list changes. Grouping looks back no further than the last group.
 */
#include "views/message_groups.hpp"

#include <algorithm>
#include <cstdint>

namespace views {
namespace {

constexpr std::uint64_t kGroupGap = 300;

// |a − b| without signed overflow, whatever the stored times are.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Unsigned subtraction wraps in a defined way: for 5 and −3, ub is 2^64 − 3 and 5 − ub wraps
    // round to 8.
    auto ua = static_cast<std::uint64_t>(a);
    auto ub = static_cast<std::uint64_t>(b);
    return a >= b ? ua - ub : ub - ua;
}

bool replies_to(const doc::Message& message, std::string_view id) {
    return message.parent && *message.parent == id;
}

}  // namespace

std::vector<MessageGroup> group_messages(std::span<const doc::Message> messages) {
    std::vector<MessageGroup> groups;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const doc::Message& message = messages[i];
        if (message.parent) continue;
        if (!groups.empty()) {
            MessageGroup& last = groups.back();
            // A group starts with one index and only grows, so back() is valid. Comparing with the
            // latest message lets a run outlast the gap: times 0, 250 and 500 form one group.
            const doc::Message& previous = messages[last.indices.back()];
            if (last.author == message.author && joins_group(previous, message)) {
                last.indices.push_back(i);
                continue;
            }
        }
        groups.push_back({message.author, {i}});
    }
    return groups;
}

// The limit is inclusive: 300 apart joins, 301 does not.
bool joins_group(const doc::Message& previous, const doc::Message& next) {
    return previous.author == next.author && distance(next.ts, previous.ts) <= kGroupGap;
}

std::size_t reply_count(std::span<const doc::Message> messages, std::string_view id) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [id](const doc::Message& m) { return replies_to(m, id); }));
}

std::vector<std::string> reply_authors(std::span<const doc::Message> messages,
                                       std::string_view id) {
    std::vector<std::string> authors;
    for (const doc::Message& message : messages) {
        if (!replies_to(message, id)) continue;
        if (std::find(authors.begin(), authors.end(), message.author) == authors.end()) {
            authors.push_back(message.author);
        }
    }
    return authors;
}

}  // namespace views
