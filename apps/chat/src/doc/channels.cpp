// Writers of channels, categories, workspaces and people.

#include <algorithm>
#include <vector>

#include "doc/keys.hpp"
#include "doc/orders.hpp"
#include "doc/readers.hpp"
#include "doc/saturating.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

// Finds root[id] without creating either level. Edits go through here so that a change naming a
// deleted or unknown id does not bring back a partial entry; the put_ functions use ensure_map
// because they are meant to create.
std::optional<ObjId> entry_map(const crdt::Document& doc, std::string_view root_key,
                               std::string_view id) {
    auto root = get_map(doc, ROOT, root_key);
    if (!root) return std::nullopt;
    return get_map(doc, *root, id);
}

// Returns a copy, so the result does not depend on the vector staying alive or unchanged.
std::optional<Channel> find_channel(const std::vector<Channel>& channels, std::string_view id) {
    auto found = std::find_if(channels.begin(), channels.end(),
                              [&](const Channel& c) { return c.id == id; });
    if (found == channels.end()) return std::nullopt;
    return *found;
}

// The order that places a channel last in its category. It is one past the largest order, not the
// count: orders 0, 2 and 5 give 6, and an empty category gives 0.
std::uint32_t next_order(const std::vector<Channel>& channels, std::string_view workspace,
                         std::string_view category) {
    std::optional<std::uint32_t> largest;
    for (const Channel& channel : channels) {
        if (!is_channel_of_category(channel, workspace, category)) continue;
        // The optional tells "no channel yet" from "largest is 0": the first gives 0, the second
        // gives 1.
        if (!largest || channel.order > *largest) largest = channel.order;
    }
    return largest ? saturating_next(*largest) : 0;
}

void put_order(crdt::Document& doc, std::string_view id, std::uint32_t order) {
    if (auto map = entry_map(doc, keys::CHANNELS, id)) put_int(doc, *map, "order", order);
}

}  // namespace

// Reads the channels afresh. Callers that already hold the list use next_order directly.
std::uint32_t next_channel_order(const crdt::Document& doc, std::string_view workspace,
                                 std::string_view category) {
    return next_order(read_channels(doc), workspace, category);
}

// Writes the whole record, overwriting these fields if the id already exists. Other keys of an
// existing entry, such as "archived", are not touched.
void put_channel(crdt::Document& doc, std::string_view id, std::string_view workspace,
                 std::string_view category, std::string_view name, std::string_view topic,
                 model::ChannelKind kind, std::uint32_t order) {
    ObjId channels = ensure_map(doc, ROOT, keys::CHANNELS);
    ObjId map = ensure_map(doc, channels, id);
    put_string(doc, map, "workspace", workspace);
    put_string(doc, map, "category", category);
    put_string(doc, map, "name", name);
    put_string(doc, map, "topic", topic);
    put_string(doc, map, "kind", model::document_text(kind));
    put_int(doc, map, "order", order);
    // A voice channel gets its call map at once, so it is there before the first member joins.
    if (kind == model::ChannelKind::Voice) ensure_voice_channel(doc, id);
}

void create_channel(crdt::Document& doc, std::string_view id, std::string_view workspace,
                    std::string_view category, std::string_view name, model::ChannelKind kind) {
    // The order is worked out before put_channel runs, so the new channel is not counted among its
    // own siblings.
    put_channel(doc, id, workspace, category, name, "", kind,
                next_channel_order(doc, workspace, category));
}

// Puts the channel at the end of the target category within its own workspace. An empty category
// is accepted, which delete_category relies on. Moving a channel to the category it is already in
// also sends it to the end, since its own order counts towards the largest.
void move_channel(crdt::Document& doc, std::string_view id, std::string_view category) {
    std::vector<Channel> channels = read_channels(doc);
    auto channel = find_channel(channels, id);
    if (!channel) return;
    std::uint32_t order = next_order(channels, channel->workspace, category);
    auto map = entry_map(doc, keys::CHANNELS, id);
    if (!map) return;
    put_string(doc, *map, "category", category);
    put_int(doc, *map, "order", order);
}

// Swaps the orders of the channel and its visible neighbour. An unknown id, or a channel already
// at the edge it would move towards, changes nothing.
void reorder_channel(crdt::Document& doc, std::string_view id, bool up) {
    std::vector<Channel> channels = read_channels(doc);  // already in visible order
    auto channel = find_channel(channels, id);
    if (!channel) return;
    std::vector<Channel> siblings;
    for (const Channel& c : channels) {
        // Only channels of the same workspace and category count as neighbours. Filtering keeps
        // the visible order of the full list.
        if (is_channel_of_category(c, channel->workspace, channel->category)) siblings.push_back(c);
    }
    auto at = std::find_if(siblings.begin(), siblings.end(),
                           [&](const Channel& c) { return c.id == id; });
    std::size_t i = static_cast<std::size_t>(at - siblings.begin());
    // This must come before the neighbour is computed: i is unsigned, so i - 1 at the top would
    // wrap around.
    if (up ? i == 0 : i + 1 >= siblings.size()) return;
    std::size_t neighbour = up ? i - 1 : i + 1;
    // Equal orders (concurrent creation, or the saturated limit) would make the swap a no-op:
    // give every sibling its visible position first.
    bool tied = std::adjacent_find(siblings.begin(), siblings.end(),
                                   [](const Channel& a, const Channel& b) {
                                       return a.order == b.order;
                                   }) != siblings.end();
    // With orders 0, 3, 3 for a, b, c, this writes b = 1 and c = 2 and skips a, which is already
    // 0. Moving c up then gives c = 1 and b = 2.
    if (tied) {
        for (std::size_t k = 0; k < siblings.size(); ++k) {
            auto position = static_cast<std::uint32_t>(k);
            if (siblings[k].order != position) put_order(doc, siblings[k].id, position);
            // The local copy has to follow the document, because the swap below reads its orders
            // from here.
            siblings[k].order = position;
        }
    }
    // Both writes use the orders held in memory, so the first does not spoil the value needed by
    // the second.
    put_order(doc, siblings[i].id, siblings[neighbour].order);
    put_order(doc, siblings[neighbour].id, siblings[i].order);
}

void rename_channel(crdt::Document& doc, std::string_view id, std::string_view name) {
    if (auto map = entry_map(doc, keys::CHANNELS, id)) put_string(doc, *map, "name", name);
}

// The channel id is the key under each of these four roots, so its messages, call and drafts go
// with it. A root that does not exist yet is skipped.
void delete_channel(crdt::Document& doc, std::string_view id) {
    for (std::string_view root_key : {keys::CHANNELS, keys::MESSAGES, keys::VOICE, keys::DRAFTS}) {
        if (auto root = get_map(doc, ROOT, root_key)) remove_key(doc, *root, id);
    }
}

void archive_channel(crdt::Document& doc, std::string_view id, bool archived) {
    auto map = entry_map(doc, keys::CHANNELS, id);
    if (!map) return;
    // A channel without the flag counts as not archived, so unarchiving it writes nothing.
    if (get_bool(doc, *map, "archived").value_or(false) != archived)
        put_bool(doc, *map, "archived", archived);
}

// Creates or overwrites the entry, and always leaves the category expanded.
void put_category(crdt::Document& doc, std::string_view id, std::string_view workspace,
                  std::string_view name, std::uint32_t order) {
    ObjId categories = ensure_map(doc, ROOT, keys::CATEGORIES);
    ObjId map = ensure_map(doc, categories, id);
    put_string(doc, map, "workspace", workspace);
    put_string(doc, map, "name", name);
    put_int(doc, map, "order", order);
    put_bool(doc, map, "collapsed", false);
}

// Places the category last in its workspace by the same rule as next_order: largest order plus
// one, or 0 for the first.
void create_category(crdt::Document& doc, std::string_view id, std::string_view workspace,
                     std::string_view name) {
    std::optional<std::uint32_t> largest;
    for (const Category& category : read_categories(doc)) {
        if (!is_category_of_workspace(category, workspace)) continue;
        if (!largest || category.order > *largest) largest = category.order;
    }
    put_category(doc, id, workspace, name, largest ? saturating_next(*largest) : 0);
}

void rename_category(crdt::Document& doc, std::string_view id, std::string_view name) {
    if (auto map = entry_map(doc, keys::CATEGORIES, id)) put_string(doc, *map, "name", name);
}

// Channels outlive their category: each is moved to the empty category before the entry is
// removed. The loop walks a list read beforehand, while move_channel reads the document again each
// time, so channels moved in turn get rising orders: if the empty category ends at 4, two channels
// become 5 and 6.
void delete_category(crdt::Document& doc, std::string_view id) {
    for (const Channel& channel : read_channels(doc)) {
        if (channel.category == id) move_channel(doc, channel.id, "");
    }
    if (auto categories = get_map(doc, ROOT, keys::CATEGORIES)) remove_key(doc, *categories, id);
}

void set_category_collapsed(crdt::Document& doc, std::string_view id, bool collapsed) {
    if (auto map = entry_map(doc, keys::CATEGORIES, id))
        put_bool(doc, *map, "collapsed", collapsed);
}

void put_workspace(crdt::Document& doc, std::string_view id, std::string_view name,
                   std::string_view glyph, std::uint64_t color_idx, std::uint32_t order) {
    ObjId workspaces = ensure_map(doc, ROOT, keys::WORKSPACES);
    ObjId map = ensure_map(doc, workspaces, id);
    put_string(doc, map, "name", name);
    put_string(doc, map, "glyph", glyph);
    // The document stores signed 64-bit integers, so an index above their range is held at the
    // limit instead of turning negative.
    put_int(doc, map, "color_idx", saturating_i64(color_idx));
    put_int(doc, map, "order", order);
}

// Writes every field whether or not it changed; upsert_person is the variant that writes only
// differences.
void put_person(crdt::Document& doc, std::string_view id, std::string_view name,
                std::string_view initials, std::uint64_t color_idx, PresenceStatus status) {
    ObjId users = ensure_map(doc, ROOT, keys::USERS);
    ObjId map = ensure_map(doc, users, id);
    put_string(doc, map, "name", name);
    put_string(doc, map, "initials", initials);
    put_int(doc, map, "color_idx", saturating_i64(color_idx));
    put_string(doc, map, "status", PresenceStatus::as_str(status));
}

// Returns true if at least one field was written, so a caller can tell a real change from a
// repeat.
bool upsert_person(crdt::Document& doc, std::string_view id, std::string_view name,
                   std::string_view initials, std::uint64_t color_idx, PresenceStatus status) {
    ObjId users = ensure_map(doc, ROOT, keys::USERS);
    ObjId map = ensure_map(doc, users, id);
    bool wrote = false;
    auto text = [&](std::string_view key, std::string_view value) {
        // A missing key counts as empty text, so an empty value is not written for a new person.
        if (get_string(doc, map, key).value_or("") == value) return;
        put_string(doc, map, key, value);
        wrote = true;
    };
    text("name", name);
    text("initials", initials);
    // Compared in its saturated form, the form that is stored. Otherwise an index too large for
    // the document would look changed on every call.
    std::int64_t color = saturating_i64(color_idx);
    if (get_int(doc, map, "color_idx").value_or(0) != color) {
        put_int(doc, map, "color_idx", color);
        wrote = true;
    }
    text("status", PresenceStatus::as_str(status));
    return wrote;
}

// Marks are stored as read[user][channel]. The count is taken as given, so it may also go down.
void mark_read(crdt::Document& doc, std::string_view channel, std::string_view user,
               std::int64_t count) {
    ObjId read = ensure_map(doc, ROOT, keys::READ);
    ObjId marks = ensure_map(doc, read, user);
    // A missing mark counts as 0, so marking 0 on an unread channel writes no number.
    if (get_int(doc, marks, channel).value_or(0) != count) put_int(doc, marks, channel, count);
}

}  // namespace doc
