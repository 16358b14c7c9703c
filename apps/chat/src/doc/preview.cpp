/*
 * Builds a smaller copy of a workspace document by walking the source and recreating its values in
 * a fresh document. Most root keys are copied whole; for each channel list a selection pass picks
 * the elements to keep and counts the top-level messages in total and among those kept. These
 * counts then drive the shift of the read marks, which is why the marks are written after the
 * messages. Values that cannot be read or written are left out and the copy goes on.
 */
#include "doc/preview.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "doc/access.hpp"
#include "doc/keys.hpp"
#include "doc/readers.hpp"

namespace doc {
namespace {

using crdt::Document;
using crdt::ObjType;

void copy_object(const Document& from, ObjId source, Document& to, ObjId target);

// One value into a map key or a new list element of `to`.
template <typename PutScalar, typename PutObject>
void copy_value(const Document& from, const crdt::Value& value, Document& to, PutScalar put,
                PutObject put_object) {
    // The two callables hide whether the value lands under a map key or in a list. A scalar is
    // written directly; an object is first created empty with the same type and then filled by
    // copy_object, which comes back here for nested values. If creating it fails, the whole
    // subtree is skipped.
    if (const auto* scalar = std::get_if<crdt::Scalar>(&value)) {
        (void)put(*scalar);
        return;
    }
    const auto& object = std::get<crdt::Object>(value);
    auto made = put_object(object.type);
    if (made.ok()) copy_object(from, object.id, to, *made);
}

void copy_key(const Document& from, ObjId source, std::string_view key, Document& to,
              ObjId target) {
    auto value = from.get(source, key);
    if (!value) return;
    copy_value(
        from, *value, to, [&](const crdt::Scalar& s) { return to.put(target, key, s); },
        [&](ObjType type) { return to.put_object(target, key, type); });
}

void append_element(const Document& from, ObjId list, std::size_t index, Document& to,
                    ObjId target) {
    auto value = from.get(list, index);
    if (!value) return;
    // The element goes to the current end of the target, whatever its index in the source, so gaps
    // close up: source places 0, 4 and 5 land at 0, 1 and 2.
    std::size_t at = to.length(target);
    copy_value(
        from, *value, to, [&](const crdt::Scalar& s) { return to.insert(target, at, s); },
        [&](ObjType type) { return to.insert_object(target, at, type); });
}

// Fills an object that already exists, is empty and has the source's type.
void copy_object(const Document& from, ObjId source, Document& to, ObjId target) {
    auto type = from.object_type(source);
    if (!type) return;
    switch (*type) {
        case ObjType::Map:
            for (const auto& key : from.keys(source)) copy_key(from, source, key, to, target);
            break;
        case ObjType::List:
            for (std::size_t i = 0, n = from.length(source); i < n; ++i)
                append_element(from, source, i, to, target);
            break;
        // Text is carried over as its present content in a single splice, without the edits that
        // led to it.
        case ObjType::Text:
            if (auto content = from.text(source)) (void)to.splice_text(target, 0, 0, *content);
            break;
    }
}

void people_of(const Message& message, std::set<std::string>& into) {
    into.insert(message.author);
    for (const auto& group : message.reactions) into.insert(group.users.begin(), group.users.end());
    for (const auto& mention : message.mentions) into.insert(mention.user);
}

// What one channel contributes to the preview. The difference between the two counts is the number
// of top-level messages left out, which move_read_marks has to make up for.
struct Kept {
    std::vector<std::size_t> places;  // ascending
    std::int64_t top_level = 0;       // in the whole channel
    std::int64_t kept_top_level = 0;  // among the kept places
};

Kept choose(const Document& doc, std::string_view channel, ObjId list, std::size_t newest) {
    Kept kept;
    std::size_t n = list_length(doc, list);
    // The test keeps the unsigned subtraction from wrapping: 10 elements with newest 3 give 7,
    // while 3 elements with newest 5 give 0, so the whole list is kept.
    std::size_t first_newest = n > newest ? n - newest : 0;
    std::set<std::string> covered;
    // Walked newest first: the newest elements, then the newest message of each person not
    // among them.
    std::vector<std::size_t> chosen;
    for (std::size_t i = n; i-- > 0;) {
        auto map = list_map_at(doc, list, i);
        if (!map) {
            // An element that is not a map has no people or parent, so only its place among the
            // newest can keep it.
            if (i >= first_newest) chosen.push_back(i);
            continue;
        }
        Message message = read_message_map(doc, channel, *map);
        bool top = !message.parent;
        // Counted before the decision to keep, since the total must include the messages left out.
        kept.top_level += top;
        std::set<std::string> people;
        people_of(message, people);
        // With newest 2 and authors ana, bo, ana, cy, cy at 0 to 4, places 4 and 3 are kept as
        // newest, 2 brings in ana, 1 brings in bo, and 0 is dropped because ana is covered.
        bool keep = i >= first_newest ||
                    std::any_of(people.begin(), people.end(),
                                [&](const std::string& p) { return !covered.count(p); });
        if (!keep) continue;
        covered.insert(people.begin(), people.end());
        chosen.push_back(i);
        kept.kept_top_level += top;
    }
    // Reversed into ascending order, because the places are later appended one after another.
    kept.places.assign(chosen.rbegin(), chosen.rend());
    return kept;
}

// Unread counts are top-level messages less the read mark: each mark moves by what the
// preview leaves out, for every person who has marks or is known.
void move_read_marks(const Document& doc, const std::map<std::string, Kept, std::less<>>& channels,
                     Document& out) {
    std::set<std::string> readers;
    auto read = get_map(doc, ROOT, keys::READ);
    if (read) {
        for (const auto& user : map_keys(doc, *read)) readers.insert(user);
    }
    // Known users without marks count too: their mark reads as 0 and may have to go below zero in
    // the preview.
    if (auto users = get_map(doc, ROOT, keys::USERS)) {
        for (const auto& user : map_keys(doc, *users)) readers.insert(user);
    }
    if (readers.empty()) return;
    auto marks = out.put_object(ROOT, keys::READ, ObjType::Map);
    if (!marks.ok()) return;
    for (const auto& user : readers) {
        auto theirs = read ? get_map(doc, *read, user) : std::nullopt;
        auto target = out.put_object(*marks, user, ObjType::Map);
        if (!target.ok()) continue;
        if (theirs) {
            // Marks of channels that were not thinned out are copied unchanged.
            for (const auto& channel : map_keys(doc, *theirs)) {
                if (!channels.count(channel)) copy_key(doc, *theirs, channel, out, *target);
            }
        }
        for (const auto& [channel, kept] : channels) {
            std::int64_t mark = read_mark(doc, channel, user);
            std::int64_t unread = std::max<std::int64_t>(0, kept.top_level - mark);
            // With 50 top-level messages, a mark of 45 and 10 kept, 5 are unread and the new mark
            // is 5, as 10 - 5 = 5. With a mark of 0 all 50 are unread and the new mark is -40, as
            // 10 + 40 = 50.
            std::int64_t moved = kept.kept_top_level - unread;
            // A missing mark reads as 0, so a zero is written only where the source had an entry.
            if (moved != 0 || (theirs && get_int(doc, *theirs, channel)))
                (void)out.put(*target, channel, crdt::Scalar{moved});
        }
    }
}

}  // namespace

std::filesystem::path start_preview_path(const std::filesystem::path& dir) {
    return dir / kStartPreviewFile;
}

Document start_preview(const Document& doc, std::size_t newest) {
    Document out;
    for (const auto& key : doc.keys(ROOT)) {
        if (key == keys::MESSAGES || key == keys::READ) continue;
        copy_key(doc, ROOT, key, out, ROOT);
    }

    std::map<std::string, Kept, std::less<>> channels;
    if (auto messages = get_map(doc, ROOT, keys::MESSAGES)) {
        auto target = out.put_object(ROOT, keys::MESSAGES, ObjType::Map);
        for (const auto& channel : map_keys(doc, *messages)) {
            auto list = get_list(doc, *messages, channel);
            if (!list || !target.ok()) {
                // A value that is not a list is copied as it stands and gets no entry in the
                // channel counts, so its read marks are not moved either.
                if (target.ok()) copy_key(doc, *messages, channel, out, *target);
                continue;
            }
            Kept kept = choose(doc, channel, *list, newest);
            auto copy = out.put_object(*target, channel, ObjType::List);
            if (!copy.ok()) continue;
            for (std::size_t place : kept.places) append_element(doc, *list, place, out, *copy);
            channels.emplace(channel, std::move(kept));
        }
    }

    move_read_marks(doc, channels, out);
    out.commit();
    return out;
}

}  // namespace doc
