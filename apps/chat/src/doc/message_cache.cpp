#include "doc/message_cache.hpp"

#include <algorithm>

#include "doc/keys.hpp"
#include "doc/readers.hpp"

namespace doc {
namespace {

// A channel of `length` elements none of which is read yet: its reading starts at the newest.
ChannelMessages unread_channel(ObjId list, std::size_t length, std::optional<crdt::Value> last) {
    ChannelMessages channel;
    channel.list = list;
    channel.length = length;
    channel.last = std::move(last);
    channel.from = length;
    return channel;
}

// Adds (by +1) or takes away (by -1) what one message contributes to its channel's counts.
void account(ChannelMessages& channel, const Message& message, int by) {
    if (!message.parent) channel.top_level += by;
    auto count = [&](const std::string& user) {
        if (by > 0) {
            ++channel.participants[user];
        } else if (auto found = channel.participants.find(user);
                   found != channel.participants.end()) {
            if (--found->second == 0) channel.participants.erase(found);
        }
    };
    count(message.author);
    for (const auto& group : message.reactions) {
        for (const auto& user : group.users) count(user);
    }
    for (const auto& mention : message.mentions) count(mention.user);
}

struct ObjIdHash {
    std::size_t operator()(const ObjId& id) const {
        return id.counter * 0x9e3779b97f4a7c15ull ^ id.actor;
    }
};

// Brings one channel up to date; `seen` is the revision its messages were read at (0: never).
ListChange refresh_channel(const crdt::Document& doc, std::string_view id, ChannelMessages& entry,
                           ObjId list, std::uint64_t seen) {
    ListChange change;
    change.old_size = entry.messages.size();
    if (entry.list != list) {
        entry = ChannelMessages{};
        entry.list = list;
        seen = 0;
    }
    auto read_into = [&](Message& slot, ObjId map) {
        slot = read_message_map(doc, id, map);
        account(entry, slot, +1);
    };
    auto reread = [&](std::size_t place, ObjId map) {
        Message& slot = entry.messages[place];
        account(entry, slot, -1);
        std::string id_was = slot.id, author_was = slot.author;
        std::int64_t ts_was = slot.ts;
        std::optional<std::string> parent_was = slot.parent;
        read_into(slot, map);
        change.rewritten.push_back(place);
        if (slot.id != id_was || slot.author != author_was || slot.ts != ts_was ||
            slot.parent != parent_was) {
            change.reshaped = true;
        }
    };
    std::size_t length = list_length(doc, list);
    auto children = seen ? doc.changed_children(list, seen) : std::nullopt;

    // The common case without a walk: nothing was taken away, and the element that was last is
    // still where it was, so whatever is new came after it; changed messages are in the log.
    if (children && doc.replaced_at(list) <= seen && length >= entry.length &&
        (entry.length == 0 || list_entry_at(doc, list, entry.length - 1) == entry.last)) {
        std::size_t old_count = entry.maps.size();
        for (ObjId child : *children) {
            auto place = std::find(entry.maps.rbegin(), entry.maps.rend(), child);
            if (place != entry.maps.rend())
                reread(static_cast<std::size_t>(entry.maps.rend() - place - 1), child);
        }
        std::sort(change.rewritten.begin(), change.rewritten.end());
        for (std::size_t i = entry.length; i < length; ++i) {
            auto map = list_map_at(doc, list, i);
            if (!map) continue;
            entry.maps.push_back(*map);
            read_into(entry.messages.emplace_back(), *map);
        }
        entry.length = length;
        entry.last = length ? list_entry_at(doc, list, length - 1) : std::nullopt;
        change.kept = old_count;
        return change;
    }

    // A channel read in part has no front to match: its reading starts again from the newest.
    if (!entry.complete()) {
        entry = unread_channel(list, length,
                               length ? list_entry_at(doc, list, length - 1) : std::nullopt);
        change.reshaped = true;
        return change;
    }

    std::unordered_map<ObjId, bool, ObjIdHash> logged;
    if (children) {
        for (ObjId child : *children) logged.emplace(child, true);
    }
    auto changed = [&](ObjId map) {
        return children ? logged.count(map) > 0 : doc.changed_at(map) > seen;
    };
    auto elements = doc.list_objects(list);

    // The unchanged front stays where it is: a list that grew at its end moves nothing.
    std::size_t next = 0;  // the next message place
    std::size_t e = 0;
    for (; e < elements.size(); ++e) {
        const auto& element = elements[e];
        if (!element || element->type != crdt::ObjType::Map) continue;
        if (next >= entry.maps.size() || entry.maps[next] != element->id) break;
        if (changed(element->id)) reread(next, element->id);
        ++next;
    }
    change.kept = next;

    // Past the first difference, messages are found again by their map.
    std::vector<ObjId> old_maps(entry.maps.begin() + static_cast<std::ptrdiff_t>(next),
                                entry.maps.end());
    std::vector<Message> old_messages(
        std::make_move_iterator(entry.messages.begin() + static_cast<std::ptrdiff_t>(next)),
        std::make_move_iterator(entry.messages.end()));
    entry.maps.resize(next);
    entry.messages.resize(next);
    std::unordered_map<ObjId, std::size_t, ObjIdHash> old_place;
    for (std::size_t k = 0; k < old_maps.size(); ++k) old_place.emplace(old_maps[k], k);
    std::vector<bool> reused(old_maps.size(), false);
    // Growing one message at a time would move a long channel's records many times over.
    entry.maps.reserve(elements.size());
    entry.messages.reserve(elements.size());
    for (; e < elements.size(); ++e) {
        const auto& element = elements[e];
        if (!element || element->type != crdt::ObjType::Map) continue;
        entry.maps.push_back(element->id);
        auto found = old_place.find(element->id);
        if (found != old_place.end() && !reused[found->second] && !changed(element->id)) {
            reused[found->second] = true;
            entry.messages.push_back(std::move(old_messages[found->second]));
        } else {
            read_into(entry.messages.emplace_back(), element->id);
        }
    }
    for (std::size_t k = 0; k < old_messages.size(); ++k) {
        if (!reused[k]) account(entry, old_messages[k], -1);
    }
    entry.length = length;
    entry.last = length ? list_entry_at(doc, list, length - 1) : std::nullopt;
    return change;
}

// Reads the `count` elements of a channel's list before the place it was read from, and
// puts them in front of what it holds.
void read_older(const crdt::Document& doc, std::string_view id, ChannelMessages& entry,
                std::size_t count) {
    std::size_t begin = entry.from - count;
    std::vector<ObjId> maps;
    std::vector<Message> older;
    maps.reserve(count);
    older.reserve(count);
    for (std::size_t i = begin; i < entry.from; ++i) {
        auto map = list_map_at(doc, entry.list, i);
        if (!map) continue;
        maps.push_back(*map);
        older.push_back(read_message_map(doc, id, *map));
        account(entry, older.back(), +1);
    }
    entry.from = begin;
    // Room for the whole list at once: each piece moves what is held further back, never to a
    // new block as well.
    if (entry.messages.capacity() < entry.length) {
        entry.messages.reserve(entry.length);
        entry.maps.reserve(entry.length);
    }
    entry.maps.insert(entry.maps.begin(), maps.begin(), maps.end());
    entry.messages.insert(entry.messages.begin(), std::make_move_iterator(older.begin()),
                          std::make_move_iterator(older.end()));
}

}  // namespace

std::map<std::string, ListChange, std::less<>> MessageCache::refresh(const crdt::Document& doc,
                                                                     const Budget& budget) {
    std::map<std::string, ListChange, std::less<>> changes;
    // A list still lent out is no longer what the cache holds: read that channel again.
    if (lent_) {
        channels_.erase(*lent_);
        lent_.reset();
        dropped_ = true;
    }
    if (doc.instance() != instance_) {
        for (const auto& [id, entry] : channels_)
            changes[id] = ListChange{0, entry.messages.size(), {}};
        channels_.clear();
        instance_ = doc.instance();
        seen_ = 0;
        root_.reset();
    }
    auto root = get_map(doc, ROOT, keys::MESSAGES);
    bool root_same = root == root_;
    if (root_same && !dropped_ && !incomplete() && (!root || doc.changed_at(*root) <= seen_)) {
        seen_ = doc.revision();
        return changes;
    }
    std::uint64_t seen = root_same ? seen_ : 0;
    root_ = root;
    dropped_ = false;

    std::vector<std::string> ids = root ? map_keys(doc, *root) : std::vector<std::string>{};
    // Channels without a list any more.
    for (auto it = channels_.begin(); it != channels_.end();) {
        bool has_list = root && std::binary_search(ids.begin(), ids.end(), it->first) &&
                        get_list(doc, *root, it->first).has_value();
        if (has_list) {
            ++it;
            continue;
        }
        changes[it->first] = ListChange{0, it->second.messages.size(), {}};
        it = channels_.erase(it);
    }
    for (const std::string& id : ids) {
        auto list = get_list(doc, *root, id);
        if (!list) continue;
        auto found = channels_.find(id);
        bool known = found != channels_.end();
        std::size_t old_size = known ? found->second.messages.size() : 0;
        if (known && found->second.list != *list) {
            // Another list object under the same channel: read as a channel never read.
            channels_.erase(found);
            known = false;
            if (old_size) changes[id] = ListChange{0, old_size, {}};
        }
        if (!known) {
            std::size_t length = list_length(doc, *list);
            bool whole = budget.whole_first && id == budget.first;
            if (length > budget.piece && !whole) {
                // Read in pieces, from the newest, below.
                channels_.emplace(
                    id, unread_channel(*list, length, list_entry_at(doc, *list, length - 1)));
                continue;
            }
            found = channels_.emplace(id, ChannelMessages{}).first;
        } else if (doc.changed_at(*list) <= seen) {
            continue;
        }
        // A channel read again from scratch reports every message as new.
        ListChange change = refresh_channel(doc, id, found->second, *list, known ? seen : 0);
        if (!known) change.old_size = old_size;
        if (change.kept != change.old_size || change.kept != found->second.messages.size() ||
            !change.rewritten.empty()) {
            changes[id] = std::move(change);
        }
    }

    // Older pieces of the channels read in part: the first one's before the others'.
    std::size_t left = budget.piece;
    auto read_piece = [&](const std::string& id, ChannelMessages& entry) {
        bool whole = budget.whole_first && id == budget.first;
        std::size_t count = whole ? entry.from : std::min(left, entry.from);
        if (count == 0) return;
        if (!whole) left -= count;
        std::size_t old_size = entry.messages.size();
        read_older(doc, id, entry, count);
        auto& change = changes[id];
        if (change == ListChange{}) {
            change = ListChange{0, old_size, {}, true, entry.messages.size() - old_size};
        } else {
            // Changed at its end too: nothing but a new list describes both.
            change = ListChange{0, change.old_size, {}, true};
        }
    };
    if (auto first = channels_.find(budget.first); first != channels_.end())
        read_piece(first->first, first->second);
    for (auto& [id, entry] : channels_) {
        if (id != budget.first && !budget.first_only) read_piece(id, entry);
    }
    seen_ = doc.revision();
    return changes;
}

bool MessageCache::incomplete() const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [](const auto& entry) { return !entry.second.complete(); });
}

const ChannelMessages* MessageCache::channel(std::string_view id) const {
    auto found = channels_.find(id);
    return found == channels_.end() ? nullptr : &found->second;
}

std::vector<Message> MessageCache::lend(std::string_view id) {
    if (lent_) {
        // Lent before and never given back: that channel is read again at the next refresh.
        channels_.erase(*lent_);
        lent_.reset();
        dropped_ = true;
    }
    auto found = channels_.find(id);
    if (found == channels_.end()) return {};
    std::vector<Message> out = std::move(found->second.messages);
    found->second.messages.clear();
    lent_ = std::string(id);
    return out;
}

std::optional<std::uint64_t> MessageCache::lent_top_level() const {
    const ChannelMessages* kept = lent_ ? channel(*lent_) : nullptr;
    return kept ? std::optional<std::uint64_t>(kept->top_level) : std::nullopt;
}

void MessageCache::give_back(std::string_view id, std::vector<Message> messages) {
    if (!lent_ || *lent_ != id) return;
    lent_.reset();
    if (auto found = channels_.find(id); found != channels_.end())
        found->second.messages = std::move(messages);
}

}  // namespace doc
