/*
 * Turns the maps and lists of the document into plain records, without writing to it. One
 * converter per record type serves both the list and the single-record readers, so the two cannot
 * disagree on defaults. Missing containers give an empty result and missing fields a default, so a
 * partly filled record is still readable. Finding a message by id and counting top-level messages
 * go through the message index, and the unread count combines that count with the user's read
 * mark.
 */
#include "doc/readers.hpp"

#include <algorithm>
#include <limits>

#include "doc/agent_work.hpp"
#include "doc/keys.hpp"
#include "doc/message_index.hpp"
#include "doc/orders.hpp"
#include "doc/saturating.hpp"

namespace doc {

// Unknown or missing text counts as online, so a status this code does not know still gives a
// usable person.
PresenceStatus PresenceStatus::from_str(std::string_view text) {
    if (text == "idle") return Idle;
    if (text == "dnd") return Dnd;
    if (text == "offline") return Offline;
    return Online;
}

std::string_view PresenceStatus::as_str(PresenceStatus status) {
    switch (status.value) {
        case Online:
            return "online";
        case Idle:
            return "idle";
        case Dnd:
            return "dnd";
        case Offline:
            return "offline";
    }
    // Reached only by a value outside the four names; it gives the same default as from_str.
    return "online";
}

namespace {

// Makes a missing string and an empty one look alike; callers that must tell "not set" apart test
// for empty themselves.
std::string text_or_empty(const crdt::Document& doc, ObjId map, std::string_view key) {
    return get_string(doc, map, key).value_or("");
}

Person person_from(const crdt::Document& doc, std::string_view id, ObjId map) {
    Person person;
    // The id is the key the map is stored under, not a field inside it; the same holds for the
    // other records read from keyed maps.
    person.id = std::string(id);
    person.name = text_or_empty(doc, map, "name");
    person.initials = text_or_empty(doc, map, "initials");
    person.color_idx = read_u64(get_int(doc, map, "color_idx"));
    person.status = PresenceStatus::from_str(text_or_empty(doc, map, "status"));
    person.agent = get_bool(doc, map, "agent").value_or(false);
    return person;
}

Workspace workspace_from(const crdt::Document& doc, std::string_view id, ObjId map) {
    Workspace workspace;
    workspace.id = std::string(id);
    workspace.name = text_or_empty(doc, map, "name");
    workspace.glyph = text_or_empty(doc, map, "glyph");
    workspace.color_idx = read_u64(get_int(doc, map, "color_idx"));
    workspace.order = read_u32(get_int(doc, map, "order"));
    return workspace;
}

Category category_from(const crdt::Document& doc, std::string_view id, ObjId map) {
    Category category;
    category.id = std::string(id);
    category.workspace = text_or_empty(doc, map, "workspace");
    category.name = text_or_empty(doc, map, "name");
    category.order = read_u32(get_int(doc, map, "order"));
    category.collapsed = get_bool(doc, map, "collapsed").value_or(false);
    return category;
}

Channel channel_from(const crdt::Document& doc, std::string_view id, ObjId map) {
    Channel channel;
    channel.id = std::string(id);
    channel.workspace = text_or_empty(doc, map, "workspace");
    channel.category = text_or_empty(doc, map, "category");
    channel.name = text_or_empty(doc, map, "name");
    channel.topic = text_or_empty(doc, map, "topic");
    channel.order = read_u32(get_int(doc, map, "order"));
    channel.kind = model::channel_kind_from_document(text_or_empty(doc, map, "kind"));
    channel.archived = get_bool(doc, map, "archived").value_or(false);
    return channel;
}

VoiceMember member_from(const crdt::Document& doc, std::string_view user, ObjId map) {
    VoiceMember member;
    member.user = std::string(user);
    auto ticket = get_string(doc, map, "ticket");
    // An empty ticket counts as none, so a ticket that is set has text in it.
    if (ticket && !ticket->empty()) member.ticket = std::move(ticket);
    member.talking = get_bool(doc, map, "talking").value_or(false);
    member.muted = get_bool(doc, map, "muted").value_or(false);
    member.deafened = get_bool(doc, map, "deafened").value_or(false);
    member.audio_only = get_bool(doc, map, "audio_only").value_or(false);
    member.sharing = get_bool(doc, map, "sharing").value_or(false);
    return member;
}

// Every key of root[root_key] that holds a map, read with `from`, in key order.
template <typename Record, typename From>
std::vector<Record> read_all(const crdt::Document& doc, std::string_view root_key, From from) {
    std::vector<Record> records;
    auto root = get_map(doc, ROOT, root_key);
    if (!root) return records;
    for (const std::string& key : map_keys(doc, *root)) {
        // A key holding something other than a map is passed over rather than read as a blank
        // record.
        if (auto map = get_map(doc, *root, key)) records.push_back(from(doc, key, *map));
    }
    return records;
}

// Reads one record with the converter that read_all uses for the same root key. A missing root map
// and an unknown id both give nothing.
template <typename Record, typename From>
std::optional<Record> read_one(const crdt::Document& doc, std::string_view root_key,
                               std::string_view id, From from) {
    auto root = get_map(doc, ROOT, root_key);
    if (!root) return std::nullopt;
    auto map = get_map(doc, *root, id);
    if (!map) return std::nullopt;
    return from(doc, id, *map);
}

// Stable, so records with the same order stay in key order and the result does not vary between
// reads. The lambda is needed because order_before is overloaded and its bare name would not tell
// the sort which one to take.
template <typename Record>
void sort_by_order(std::vector<Record>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return order_before(a, b); });
}

// Undoes the flattening of insert_message by collecting the entries per emoji. The entries (+1,
// ana), (heart, bo), (+1, bo), (+1, ana) give +1 with ana and bo, and heart with bo; the repeated
// pair is dropped. Users stay in the order of their first entry.
std::vector<ReactionGroup> reactions_from(const crdt::Document& doc, ObjId message) {
    std::vector<ReactionGroup> groups;
    auto list = get_list(doc, message, "reactions");
    if (!list) return groups;
    std::size_t length = list_length(doc, *list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = list_map_at(doc, *list, i);
        if (!entry) continue;
        std::string emoji = text_or_empty(doc, *entry, "emoji");
        // An entry without an emoji belongs to no group and would otherwise show up as a blank
        // reaction.
        if (emoji.empty()) continue;
        std::string user = text_or_empty(doc, *entry, "user");
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const ReactionGroup& g) { return g.emoji == emoji; });
        if (group == groups.end()) {
            groups.push_back(ReactionGroup{std::move(emoji), {std::move(user)}});
        } else if (!reaction_has_user(*group, user)) {
            group->users.push_back(std::move(user));
        }
    }
    // Sorted only once the groups are complete, since the order depends on how many users each
    // has.
    std::stable_sort(groups.begin(), groups.end(), reaction_before);
    return groups;
}

std::vector<model::Mention> mentions_from(const crdt::Document& doc, ObjId message) {
    std::vector<model::Mention> mentions;
    auto list = get_list(doc, message, "mentions");
    if (!list) return mentions;
    std::size_t length = list_length(doc, *list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = list_map_at(doc, *list, i);
        if (!entry) continue;
        std::string user = text_or_empty(doc, *entry, "user");
        // A mention that names nobody is dropped; the others keep their list order.
        if (user.empty()) continue;
        mentions.push_back(model::Mention{std::move(user), read_u64(get_int(doc, *entry, "start")),
                                          read_u64(get_int(doc, *entry, "len")),
                                          get_bool(doc, *entry, "agent").value_or(false)});
    }
    return mentions;
}

// Keeps the list order, in which edit_message appends the newest replaced text last. Incomplete
// records are not dropped: a missing text reads as empty and a missing time as 0.
std::vector<HistoryEntry> history_from(const crdt::Document& doc, ObjId message) {
    std::vector<HistoryEntry> history;
    auto list = get_list(doc, message, "history");
    if (!list) return history;
    std::size_t length = list_length(doc, *list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = list_map_at(doc, *list, i);
        if (!entry) continue;
        history.push_back(HistoryEntry{text_or_empty(doc, *entry, "text"),
                                       get_int(doc, *entry, "ts").value_or(0)});
    }
    return history;
}

std::optional<model::Attachment> attachment_from(const crdt::Document& doc, ObjId message) {
    auto map = get_map(doc, message, "attachment");
    if (!map) return std::nullopt;
    // Older writers named the content under "path" (or left "blob" empty).
    std::string blob = text_or_empty(doc, *map, "blob");
    // Still needed beside migrate_demo_paths, which rewrites only paths with the demo prefix and
    // only a limited number per run.
    if (blob.empty()) blob = text_or_empty(doc, *map, "path");
    std::string name = text_or_empty(doc, *map, "name");
    std::string kind = text_or_empty(doc, *map, "kind");
    std::uint32_t w = read_u32(get_int(doc, *map, "w"));
    std::uint32_t h = read_u32(get_int(doc, *map, "h"));
    std::uint64_t size = read_u64(get_int(doc, *map, "size"));
    if (kind == "image")
        return model::Attachment{model::Attachment::Image{std::move(name), std::move(blob), w, h}};
    if (kind == "video")
        return model::Attachment{
            model::Attachment::Video{std::move(name), std::move(blob), w, h, size}};
    if (kind == "file")
        return model::Attachment{model::Attachment::File{std::move(name), std::move(blob), size}};
    // An unknown or missing kind gives no attachment at all, while the message itself is still
    // read.
    return std::nullopt;
}

// Builds the full record from one message map. The channel comes from the caller because the map
// does not store it, and it is not checked against the place where the map was found.
Message message_from(const crdt::Document& doc, std::string_view channel, ObjId map) {
    Message message;
    auto parent = get_string(doc, map, "parent");
    // Both a missing parent and the empty string written by insert_message leave the field unset,
    // which is what marks a message as top-level.
    if (parent && !parent->empty()) message.parent = std::move(parent);
    message.id = text_or_empty(doc, map, "id");
    message.channel = std::string(channel);
    message.author = text_or_empty(doc, map, "author");
    message.ts = get_int(doc, map, "ts").value_or(0);
    message.text = get_text(doc, map, "text").value_or("");
    message.edited = get_bool(doc, map, "edited").value_or(false);
    message.history = history_from(doc, map);
    message.reactions = reactions_from(doc, map);
    message.mentions = mentions_from(doc, map);
    auto reference = get_string(doc, map, "reference");
    if (reference && !reference->empty()) {
        // A reference that cannot be decoded is left unset and the rest of the message is still
        // read.
        if (auto decoded = model::decode_resource_ref(*reference))
            message.reference = std::move(*decoded);
    }
    message.attachment = attachment_from(doc, map);
    message.work = read_message_work(doc, map);
    message.pinned = get_bool(doc, map, "pinned").value_or(false);
    return message;
}

}  // namespace

// Not sorted, unlike the workspaces, categories and channels below: people come in the order of
// their ids.
std::vector<Person> read_people(const crdt::Document& doc) {
    return read_all<Person>(doc, keys::USERS, person_from);
}

std::vector<Workspace> read_workspaces(const crdt::Document& doc) {
    auto records = read_all<Workspace>(doc, keys::WORKSPACES, workspace_from);
    sort_by_order(records);
    return records;
}

std::vector<Category> read_categories(const crdt::Document& doc) {
    auto records = read_all<Category>(doc, keys::CATEGORIES, category_from);
    sort_by_order(records);
    return records;
}

std::vector<Channel> read_channels(const crdt::Document& doc) {
    auto records = read_all<Channel>(doc, keys::CHANNELS, channel_from);
    sort_by_order(records);
    return records;
}

// Messages come in list order, not by time. Elements that are not maps are skipped, so an index
// into the result need not be a list position: a map, a number and a map give two messages, the
// second from position 2. Use find_message to reach the stored element.
std::vector<Message> read_messages(const crdt::Document& doc, std::string_view channel) {
    std::vector<Message> messages;
    auto root = get_map(doc, ROOT, keys::MESSAGES);
    if (!root) return messages;
    auto list = get_list(doc, *root, channel);
    if (!list) return messages;
    std::size_t length = list_length(doc, *list);
    // An upper bound, as skipped elements leave the result shorter.
    messages.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (auto map = list_map_at(doc, *list, i))
            messages.push_back(message_from(doc, channel, *map));
    }
    return messages;
}

// Calls are stored per channel, with one map per user below. A channel without a call and a call
// without members both give an empty list.
std::vector<VoiceMember> read_voice_members(const crdt::Document& doc, std::string_view channel) {
    std::vector<VoiceMember> members;
    auto voice = get_map(doc, ROOT, keys::VOICE);
    if (!voice) return members;
    auto call = get_map(doc, *voice, channel);
    if (!call) return members;
    for (const std::string& user : map_keys(doc, *call)) {
        if (auto map = get_map(doc, *call, user)) members.push_back(member_from(doc, user, *map));
    }
    // The map yields users in key order, so the sort is what brings those talking to the front.
    std::stable_sort(members.begin(), members.end(), member_before);
    return members;
}

std::optional<Person> read_person(const crdt::Document& doc, std::string_view id) {
    return read_one<Person>(doc, keys::USERS, id, person_from);
}

std::optional<Workspace> read_workspace(const crdt::Document& doc, std::string_view id) {
    return read_one<Workspace>(doc, keys::WORKSPACES, id, workspace_from);
}

std::optional<Category> read_category(const crdt::Document& doc, std::string_view id) {
    return read_one<Category>(doc, keys::CATEGORIES, id, category_from);
}

std::optional<Channel> read_channel(const crdt::Document& doc, std::string_view id) {
    return read_one<Channel>(doc, keys::CHANNELS, id, channel_from);
}

std::optional<VoiceMember> read_voice_member(const crdt::Document& doc, std::string_view channel,
                                             std::string_view user) {
    auto voice = get_map(doc, ROOT, keys::VOICE);
    if (!voice) return std::nullopt;
    auto call = get_map(doc, *voice, channel);
    if (!call) return std::nullopt;
    auto map = get_map(doc, *call, user);
    if (!map) return std::nullopt;
    return member_from(doc, user, *map);
}

// For callers that already hold the map, such as the preview's walk over a channel; it saves
// looking the message up by id.
Message read_message_map(const crdt::Document& doc, std::string_view channel, ObjId map) {
    return message_from(doc, channel, map);
}

std::optional<Message> read_message(const crdt::Document& doc, std::string_view channel,
                                    std::string_view id) {
    auto map = find_message(doc, channel, id);
    if (!map) return std::nullopt;
    return message_from(doc, channel, *map);
}

std::uint64_t top_level_count(const crdt::Document& doc, std::string_view channel) {
    return detail::indexed_top_level_count(doc, channel);
}

// The mark is a number of top-level messages already read, not an id or a list position. A user or
// channel without a mark gives 0, so everything counts as unread. In a start preview the mark can
// be negative.
std::int64_t read_mark(const crdt::Document& doc, std::string_view channel, std::string_view user) {
    auto read = get_map(doc, ROOT, keys::READ);
    if (!read) return 0;
    auto marks = get_map(doc, *read, user);
    if (!marks) return 0;
    return get_int(doc, *marks, channel).value_or(0);
}

// The top-level count less the mark: 12 messages with a mark of 9 give 3. Replies do not count.
// The subtraction saturates because a stored mark may be any 64-bit value, including a negative
// one.
std::uint32_t unread_count(const crdt::Document& doc, std::string_view channel,
                           std::string_view user) {
    std::int64_t unread = saturating_sub(saturating_i64(top_level_count(doc, channel)),
                                         read_mark(doc, channel, user));
    // A mark ahead of the count is possible, for instance after messages were deleted: 12 less 15
    // gives 0, not a huge unsigned number.
    if (unread <= 0) return 0;
    return saturating_u32(unread);
}

// The index supplies the position and the element is then fetched from the list itself, so the
// result is the live map that the writers change in place. Nothing comes back when the id is not
// in this channel, even if another channel has it.
std::optional<ObjId> find_message(const crdt::Document& doc, std::string_view channel,
                                  std::string_view id) {
    auto position = detail::indexed_position(doc, channel, id);
    if (!position) return std::nullopt;
    auto root = get_map(doc, ROOT, keys::MESSAGES);
    if (!root) return std::nullopt;
    auto list = get_list(doc, *root, channel);
    if (!list) return std::nullopt;
    // The position is used at once and not handed out; a later insertion or removal could make it
    // point at another message.
    return list_map_at(doc, *list, *position);
}

// Takes no channel, as ids are meant to be unique in the whole document; insert_message relies on
// this to refuse duplicates.
bool message_id_exists(const crdt::Document& doc, std::string_view id) {
    return detail::indexed_id_exists(doc, id);
}

}  // namespace doc
