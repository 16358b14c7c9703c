#pragma once
// The messages of every channel, kept between reads of the document: a refresh re-reads only
// the channels whose lists changed since the last one and, in them, only the messages that
// changed. A long channel met for the first time is read in pieces, newest first, one piece a
// refresh; once its last piece is read, what it holds equals what the readers give for the same
// document, as for every other channel.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "doc/access.hpp"
#include "doc/records.hpp"

namespace doc {

// How one channel's messages changed in a refresh: the first `kept` messages are the ones it
// held before, in the same places, except those at `rewritten`, read again; the rest is new.
struct ListChange {
    std::size_t kept = 0;
    std::size_t old_size = 0;
    std::vector<std::size_t> rewritten;
    // Some rewritten message has another id, author, time or parent: whatever is grouped or
    // counted by those must be worked out again.
    bool reshaped = false;
    // Messages read in before the first one held (an older piece of a long channel), when that
    // is all that changed; such a change also reports kept 0, so that whoever does not look
    // here reads the list as new.
    std::size_t prepended = 0;
    bool appended_only() const { return kept == old_size && rewritten.empty(); }
    bool operator==(const ListChange&) const = default;
};

struct ChannelMessages {
    ObjId list;
    std::size_t length = 0;           // elements of the list, maps or not
    std::optional<crdt::Value> last;  // its last element
    // The list's elements before this place are not read yet; the maps, the messages and the
    // counts below are those of the elements from here on.
    std::size_t from = 0;
    std::vector<ObjId> maps;  // the map each message was read from
    std::vector<Message> messages;
    std::uint64_t top_level = 0;
    // Everyone the messages name (authors, reacting users, mentioned users), with how often.
    std::unordered_map<std::string, std::size_t> participants;
    bool complete() const { return from == 0; }
};

class MessageCache {
  public:
    // Brings every channel up to date with the document; answers the channels whose
    // messages changed, each with how. A channel that vanished reports kept 0 and size 0.
    // A channel never read whose list is longer than `piece` is read in pieces: each refresh
    // reads at most `piece` more elements of such channels in all, the channel `first` before
    // the others, and reports a channel that got older messages as read again (kept 0).
    // With `whole_first`, the channel `first` is read to its end at once, whatever its length;
    // with `first_only`, the others read in pieces wait for the next refresh.
    struct Budget {
        std::size_t piece = static_cast<std::size_t>(-1);
        std::string_view first;
        bool whole_first = false;
        bool first_only = false;
    };
    std::map<std::string, ListChange, std::less<>> refresh(const crdt::Document& doc,
                                                           const Budget& budget);
    std::map<std::string, ListChange, std::less<>> refresh(const crdt::Document& doc) {
        return refresh(doc, Budget{});
    }
    // Some channel is read only in part.
    bool incomplete() const;

    const ChannelMessages* channel(std::string_view id) const;
    const std::map<std::string, ChannelMessages, std::less<>>& channels() const {
        return channels_;
    }

    // Lends a channel's messages out without a copy; they come back, unchanged, with
    // give_back before the next refresh.
    std::vector<Message> lend(std::string_view id);
    void give_back(std::string_view id, std::vector<Message> messages);
    // The top-level count of the messages lent out.
    std::optional<std::uint64_t> lent_top_level() const;

    void clear() { *this = MessageCache{}; }

  private:
    std::uint64_t instance_ = 0;
    std::uint64_t seen_ = 0;  // the document's revision at the last refresh
    std::optional<ObjId> root_;
    bool dropped_ = false;  // a channel was dropped and must be read at the next refresh
    std::map<std::string, ChannelMessages, std::less<>> channels_;
    std::optional<std::string> lent_;  // the channel whose messages are lent out
};

}  // namespace doc
