// Writers of messages: appending, editing, deleting, reactions and pins.

#include <variant>

#include "doc/agent_work.hpp"
#include "doc/checks.hpp"
#include "doc/keys.hpp"
#include "doc/message_index.hpp"
#include "doc/readers.hpp"
#include "doc/saturating.hpp"
#include "doc/writers.hpp"

namespace doc {
namespace {

// Turns a failed encoding into an empty result, so insert_message stores the message without its
// reference instead of stopping halfway through the map it has already appended.
std::optional<std::string> reference_json(const model::ResourceRef& reference) {
    // The JSON writer throws on text it cannot encode; such a reference is left out.
    try {
        return model::encode_json(reference);
    } catch (...) {
        return std::nullopt;
    }
}

// Writes the attachment as a nested map whose "kind" string records which alternative the variant
// held; attachment_from in the readers picks the alternative back from that string, so the three
// names here and there must stay the same. The last branch takes whatever is neither image nor
// video as a file, and std::get throws if a new alternative is added without a branch of its own.
void put_attachment(crdt::Document& doc, ObjId message, const model::Attachment& attachment) {
    ObjId map = put_new_map(doc, message, "attachment", "att");
    auto common = [&](std::string_view kind, const std::string& name, const std::string& blob) {
        put_string(doc, map, "kind", kind);
        put_string(doc, map, "name", name);
        put_string(doc, map, "blob", blob);
    };
    if (const auto* image = std::get_if<model::Attachment::Image>(&attachment.value)) {
        common("image", image->name, image->blob);
        put_int(doc, map, "w", image->w);
        put_int(doc, map, "h", image->h);
    } else if (const auto* video = std::get_if<model::Attachment::Video>(&attachment.value)) {
        common("video", video->name, video->blob);
        put_int(doc, map, "w", video->w);
        put_int(doc, map, "h", video->h);
        put_int(doc, map, "size", saturating_i64(video->size));
    } else {
        const auto& file = std::get<model::Attachment::File>(attachment.value);
        common("file", file.name, file.blob);
        put_int(doc, map, "size", saturating_i64(file.size));
    }
}

// Looks the list up without creating it, so deleting from an unknown channel leaves the document
// untouched.
std::optional<ObjId> channel_list(const crdt::Document& doc, std::string_view channel) {
    auto messages = get_map(doc, ROOT, keys::MESSAGES);
    if (!messages) return std::nullopt;
    return get_list(doc, *messages, channel);
}

}  // namespace

// Appends a message at the end of the channel's list and returns its id. The same id comes back
// when the message was already there, so the result does not tell whether anything was written. No
// "pinned" key is stored; the reader takes its absence as false.
std::string insert_message(crdt::Document& doc, std::string_view channel, std::string_view id,
                           const NewMessage& message) {
    std::string copy(id);
    // The id is looked up across the channels, not just in this one, and before ensure_map and
    // ensure_list run, so a duplicate neither changes the stored message nor creates an empty
    // channel.
    if (message_id_exists(doc, id)) return copy;
    ObjId messages = ensure_map(doc, ROOT, keys::MESSAGES);
    ObjId list = ensure_list(doc, messages, channel);
    ObjId map = append_map(doc, list, "insert msg");
    put_string(doc, map, "id", id);
    put_string(doc, map, "author", message.author);
    put_int(doc, map, "ts", message.ts);
    // An empty string stands for a top-level message; message_from turns it back into an unset
    // parent.
    put_string(doc, map, "parent", message.parent.value_or(""));
    put_bool(doc, map, "edited", message.edited);
    // The body is a text object rather than a plain string, which lets edit_message splice in just
    // the difference later.
    ObjId text = put_new_text(doc, map, "text", "text");
    if (!message.text.empty()) splice(doc, text, 0, 0, message.text);
    ObjId reactions = put_new_list(doc, map, "reactions", "rx");
    // Groups are flattened to one entry per emoji and user: a group "+1" with users ana and bo
    // becomes (+1, ana) and (+1, bo). reactions_from regroups them on reading, and a group without
    // users leaves nothing behind.
    for (const ReactionGroup& group : message.reactions) {
        for (const std::string& user : group.users) {
            ObjId entry = append_map(doc, reactions, "rxentry");
            put_string(doc, entry, "emoji", group.emoji);
            put_string(doc, entry, "user", user);
        }
    }
    ObjId mentions = put_new_list(doc, map, "mentions", "mentions");
    for (const model::Mention& mention : message.mentions) {
        ObjId entry = append_map(doc, mentions, "mention");
        put_string(doc, entry, "user", mention.user);
        put_int(doc, entry, "start", saturating_i64(mention.start));
        put_int(doc, entry, "len", saturating_i64(mention.len));
        put_bool(doc, entry, "agent", mention.is_agent);
    }
    if (message.reference) {
        if (auto json = reference_json(*message.reference))
            put_string(doc, map, "reference", *json);
    }
    if (message.work) put_work(doc, map, *message.work);
    ObjId history = put_new_list(doc, map, "history", "hist");
    for (const HistoryEntry& entry : message.history) {
        ObjId record = append_map(doc, history, "hrec");
        put_int(doc, record, "ts", entry.ts);
        put_string(doc, record, "text", entry.text);
    }
    if (message.attachment) put_attachment(doc, map, *message.attachment);
    return copy;
}

// Replaces the text and keeps the old one in the history. Changing "helo" to "hello" at ts 50
// appends the record {50, "helo"} and sets the edited flag, so a record's time is when its text
// was replaced, not when it was written. An unknown message is ignored.
void edit_message(crdt::Document& doc, std::string_view channel, std::string_view id,
                  std::string_view text, std::int64_t ts) {
    // The document would refuse the splice but keep the history entry and the flag.
    if (!is_valid_utf8(text)) return;
    auto message = find_message(doc, channel, id);
    if (!message) return;
    // The old text has to be read before the splice below, as it goes into the history record.
    // Equal text returns early, so saving without a change adds no record and does not mark the
    // message as edited.
    std::string current = get_text(doc, *message, "text").value_or("");
    if (current == text) return;
    ObjId history = ensure_list(doc, *message, "history");
    ObjId record = append_map(doc, history, "hrec");
    put_int(doc, record, "ts", ts);
    put_string(doc, record, "text", current);
    splice_diffed(doc, ensure_text(doc, *message, "text"), text);
    put_bool(doc, *message, "edited", true);
}

// Removes the element from the channel's list. Replies are not touched and keep the deleted id as
// their parent. The position holds only for the list as it is now, so no write may come between
// looking it up and removing.
void delete_message(crdt::Document& doc, std::string_view channel, std::string_view id) {
    auto position = detail::indexed_position(doc, channel, id);
    auto list = channel_list(doc, channel);
    if (!position || !list) return;
    remove_at(doc, *list, *position);
}

// Finds the first entry for this emoji and user. Elements that are not maps are skipped but still
// counted, so the result is a true list position that remove_at can use.
std::optional<std::size_t> reaction_index(const crdt::Document& doc, ObjId list,
                                          std::string_view emoji, std::string_view user) {
    std::size_t length = list_length(doc, list);
    for (std::size_t i = 0; i < length; ++i) {
        auto entry = list_map_at(doc, list, i);
        if (!entry) continue;
        if (get_string(doc, *entry, "emoji").value_or("") == emoji &&
            get_string(doc, *entry, "user").value_or("") == user)
            return i;
    }
    return std::nullopt;
}

// Adds the pair once; repeating the call changes nothing. Peers that add the same pair at the same
// time may still leave two entries after a merge, which reactions_from folds into one user.
void add_reaction(crdt::Document& doc, std::string_view channel, std::string_view msg,
                  std::string_view emoji, std::string_view user) {
    // An entry the document half refuses would linger as an unreadable map.
    if (!is_valid_utf8(emoji) || !is_valid_utf8(user)) return;
    auto message = find_message(doc, channel, msg);
    if (!message) return;
    ObjId reactions = ensure_list(doc, *message, "reactions");
    if (reaction_index(doc, reactions, emoji, user)) return;
    ObjId entry = append_map(doc, reactions, "rxentry");
    put_string(doc, entry, "emoji", emoji);
    put_string(doc, entry, "user", user);
}

void remove_reaction(crdt::Document& doc, std::string_view channel, std::string_view msg,
                     std::string_view emoji, std::string_view user) {
    auto message = find_message(doc, channel, msg);
    if (!message) return;
    // Read with get_list, not ensure_list, so that removing from a message without reactions does
    // not create an empty list.
    auto reactions = get_list(doc, *message, "reactions");
    if (!reactions) return;
    if (auto index = reaction_index(doc, *reactions, emoji, user))
        remove_at(doc, *reactions, *index);
}

// Writes only when the state changes, with a missing key counting as not pinned: unpinning a
// message that was never pinned adds nothing to the document.
void pin_message(crdt::Document& doc, std::string_view channel, std::string_view msg, bool pinned) {
    auto message = find_message(doc, channel, msg);
    if (!message) return;
    if (get_bool(doc, *message, "pinned").value_or(false) != pinned)
        put_bool(doc, *message, "pinned", pinned);
}

}  // namespace doc
