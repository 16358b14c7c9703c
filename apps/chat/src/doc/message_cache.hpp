#pragma once
// The messages of every channel, kept between reads of the document: a refresh re-reads only
// the channels whose lists changed since the last one and, in them, only the messages that
// changed. What it holds always equals what the readers give for the same document.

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
    bool appended_only() const { return kept == old_size && rewritten.empty(); }
    bool operator==(const ListChange&) const = default;
};

struct ChannelMessages {
    ObjId list;
    std::size_t length = 0;           // elements of the list, maps or not
    std::optional<crdt::Value> last;  // its last element
    std::vector<ObjId> maps;          // the map each message was read from
    std::vector<Message> messages;
    std::uint64_t top_level = 0;
    // Everyone the messages name (authors, reacting users, mentioned users), with how often.
    std::unordered_map<std::string, std::size_t> participants;
};

class MessageCache {
  public:
    // Brings every channel up to date with the document; answers the channels whose
    // messages changed, each with how. A channel that vanished reports kept 0 and size 0.
    // A channel never read whose list is longer than `put_off_longer` stays unread until the
    // next refresh (the first frame of a long history waits for none of them).
    std::map<std::string, ListChange, std::less<>> refresh(
        const crdt::Document& doc, std::size_t put_off_longer = static_cast<std::size_t>(-1));
    // Some channel was put off by the last refresh.
    bool incomplete() const { return put_off_; }
    // The elements of a channel's list (0 without one), and its newest `count` messages,
    // oldest first, read from the document.
    static std::size_t list_size(const crdt::Document& doc, std::string_view channel);
    static std::vector<Message> newest(const crdt::Document& doc, std::string_view channel,
                                       std::size_t count);

    const ChannelMessages* channel(std::string_view id) const;
    const std::map<std::string, ChannelMessages, std::less<>>& channels() const {
        return channels_;
    }

    // Lends a channel's messages out without a copy; they come back with give_back before
    // the next refresh. Lists that come back changed (by size or place) are read again.
    std::vector<Message> lend(std::string_view id);
    void give_back(std::string_view id, std::vector<Message> messages);
    // The top-level count of the channel lent out, when `data` and `size` are still the list
    // it lent (a list changed by hand since has no count here).
    std::optional<std::uint64_t> lent_top_level(const Message* data, std::size_t size) const;

    void clear() { *this = MessageCache{}; }

  private:
    std::uint64_t instance_ = 0;
    std::uint64_t seen_ = 0;  // the document's revision at the last refresh
    std::optional<ObjId> root_;
    bool dropped_ = false;  // a channel was dropped and must be read at the next refresh
    bool put_off_ = false;  // a long channel was left unread by the last refresh
    std::map<std::string, ChannelMessages, std::less<>> channels_;
    struct Lent {
        std::string channel;
        const Message* data = nullptr;
        std::size_t size = 0;
    };
    std::optional<Lent> lent_;
};

}  // namespace doc
