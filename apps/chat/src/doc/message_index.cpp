/*
 * Answers whether a message id exists, at which place of its channel's list it sits, and how many
 * top-level messages a channel has, without scanning whole lists on each call. A query fetches the
 * document's entry from a per-thread registry, brings the channels it needs in line with the
 * document, and reads the answer from them. A list that merely grew at its end has just its new
 * elements read; another list object, a shorter list or a different element at the old end causes
 * a rebuild.
 */
#include "doc/message_index.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/keys.hpp"

namespace doc::detail {
namespace {

// What is remembered of one channel: its first `length` elements have been scanned, and `last` is
// the element found at place length - 1, kept to notice when the list changed there.
struct ChannelIndex {
    std::optional<ObjId> list;
    std::size_t length = 0;
    std::optional<crdt::Value> last;
    std::unordered_map<std::string, std::size_t> first_position;
    std::uint64_t top_level = 0;
};

struct DocIndex {
    const crdt::Document* doc = nullptr;
    crdt::ActorId actor;
    std::map<std::string, ChannelIndex, std::less<>> channels;  // ordered like the map's keys
};

// A handful of documents is plenty (the app has one); the actor check guards against a new
// document that happens to reuse a dropped one's address.
constexpr std::size_t kDocuments = 4;
thread_local std::vector<DocIndex> registry;

// Keeps the registry in order of use, the latest in front, so pop_back drops the document unused
// for longest. The reference returned points into the vector and holds only until the next call on
// this thread.
DocIndex& index_for(const crdt::Document& doc) {
    auto found = std::find_if(registry.begin(), registry.end(),
                              [&](const DocIndex& entry) { return entry.doc == &doc; });
    if (found == registry.end()) {
        if (registry.size() >= kDocuments) registry.pop_back();
        registry.insert(registry.begin(), DocIndex{&doc, doc.actor(), {}});
        return registry.front();
    }
    if (found->actor != doc.actor()) {
        found->actor = doc.actor();
        found->channels.clear();
    }
    std::rotate(registry.begin(), found, found + 1);
    return registry.front();
}

// Scans from where the last scan stopped: an entry of length 3 and a list of 5 reads places 3 and
// 4. Elements that are not maps are skipped but still counted, so a stored position is a place in
// the list itself.
void index_from(const crdt::Document& doc, ChannelIndex& entry, ObjId list, std::size_t length) {
    for (std::size_t i = entry.length; i < length; ++i) {
        auto message = list_map_at(doc, list, i);
        if (!message) continue;
        // emplace leaves an existing key alone, so of two messages with the same id the earlier
        // place is kept; a message without an id is filed under the empty string.
        entry.first_position.emplace(get_string(doc, *message, "id").value_or(""), i);
        auto parent = get_string(doc, *message, "parent");
        if (!parent || parent->empty()) ++entry.top_level;
    }
    entry.length = length;
    entry.last = length ? list_entry_at(doc, list, length - 1) : std::nullopt;
}

// Brings the entry of a channel whose list is `list` up to date.
void sync_entry(const crdt::Document& doc, ChannelIndex& entry, ObjId list, bool force_rebuild) {
    std::size_t length = list_length(doc, list);
    // With 3 elements scanned, the entry is extended only if the list is the same object, has at
    // least 3 elements and still holds `last` at place 2.
    bool stale = force_rebuild || entry.list != list || length < entry.length ||
                 (entry.length > 0 && list_entry_at(doc, list, entry.length - 1) != entry.last);
    if (stale) {
        entry = ChannelIndex{};
        entry.list = list;
    }
    if (length != entry.length || stale) index_from(doc, entry, list, length);
}

// The channel's entry brought up to date, or null when the channel has no message list.
ChannelIndex* sync_channel(const crdt::Document& doc, DocIndex& index, ObjId messages,
                           std::string_view channel, bool force_rebuild = false) {
    auto list = get_list(doc, messages, channel);
    auto found = index.channels.find(channel);
    if (!list) {
        if (found != index.channels.end()) index.channels.erase(found);
        return nullptr;
    }
    if (found == index.channels.end())
        found = index.channels.emplace(std::string(channel), ChannelIndex{}).first;
    sync_entry(doc, found->second, *list, force_rebuild);
    return &found->second;
}

}  // namespace

bool indexed_id_exists(const crdt::Document& doc, std::string_view id) {
    DocIndex& index = index_for(doc);
    auto messages = get_map(doc, ROOT, keys::MESSAGES);
    if (!messages) {
        index.channels.clear();
        return false;
    }
    // Both sequences are in ascending key order: one walk drops the entries of channels that
    // are gone and visits every channel once.
    std::vector<std::string> channels = map_keys(doc, *messages);
    // The positions are keyed by std::string, so the key is built once here rather than for each
    // channel.
    std::string wanted(id);
    auto entry = index.channels.begin();
    bool found = false;
    for (const std::string& channel : channels) {
        while (entry != index.channels.end() && entry->first < channel)
            entry = index.channels.erase(entry);
        auto list = get_list(doc, *messages, channel);
        // An entry left over from when this channel had a list is not erased here: it sorts before
        // the next channel and goes in that step, or in the erase after the loop.
        if (!list) continue;
        if (entry == index.channels.end() || entry->first != channel)
            entry = index.channels.emplace_hint(entry, channel, ChannelIndex{});
        sync_entry(doc, entry->second, *list, false);
        // Stopping at the first hit leaves the later channels as they were; they are brought up to
        // date when a query next reaches them.
        if (entry->second.first_position.count(wanted)) {
            found = true;
            break;
        }
        ++entry;
    }
    // Only a walk that reached the end proves that the remaining entries belong to no listed
    // channel; after a hit they are merely unvisited.
    if (!found) index.channels.erase(entry, index.channels.end());
    return found;
}

std::optional<std::size_t> indexed_position(const crdt::Document& doc, std::string_view channel,
                                            std::string_view id) {
    DocIndex& index = index_for(doc);
    auto messages = get_map(doc, ROOT, keys::MESSAGES);
    if (!messages) return std::nullopt;
    std::string wanted(id);
    // The place found is checked against the document, since a change before the last element can
    // leave the entry's length and `last` matching. If another id sits there, the second pass
    // rebuilds the entry from place 0 and looks again.
    for (bool rebuild : {false, true}) {
        ChannelIndex* entry = sync_channel(doc, index, *messages, channel, rebuild);
        if (!entry) return std::nullopt;
        auto found = entry->first_position.find(wanted);
        if (found == entry->first_position.end()) return std::nullopt;
        auto message = list_map_at(doc, *entry->list, found->second);
        if (message && get_string(doc, *message, "id").value_or("") == wanted) return found->second;
    }
    return std::nullopt;
}

std::uint64_t indexed_top_level_count(const crdt::Document& doc, std::string_view channel) {
    DocIndex& index = index_for(doc);
    auto messages = get_map(doc, ROOT, keys::MESSAGES);
    if (!messages) return 0;
    ChannelIndex* entry = sync_channel(doc, index, *messages, channel);
    return entry ? entry->top_level : 0;
}

}  // namespace doc::detail
