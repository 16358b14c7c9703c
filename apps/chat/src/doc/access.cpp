/*
 * Wraps the document library's lookups and edits in functions that settle every failure on the
 * spot. Reads fetch a value and narrow it to one scalar kind or object type, with a mismatch
 * ending as absence. Creation runs through two helpers, one that reuses a matching object and one
 * that replaces whatever is there, and both abort when the library refuses. Drafts are built from
 * these pieces: a map under the root holds one Text object per draft key, created on first write
 * and never by a read.
 */
#include "doc/access.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <variant>

#include "doc/keys.hpp"
#include "pelk_ui/persist.hpp"

namespace doc {
namespace {

// Prints the caller's text and the library's message to stderr, as in "put map: ...", then aborts.
// The length is passed with the text because a string_view need not end in a null byte.
[[noreturn]] void stop(std::string_view assertion, const base::Error& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(assertion.size()), assertion.data(),
                 error.message.c_str());
    std::abort();
}

// Points into `value`, which must outlive the result.
const crdt::Scalar* scalar_of(const std::optional<crdt::Value>& value) {
    if (!value) return nullptr;
    return std::get_if<crdt::Scalar>(&*value);
}

// The type has to match exactly: a Text object under a key asked for as a Map is absent. The
// ensure functions rely on this, since such a mismatch makes them create a new object.
std::optional<ObjId> object_of(const std::optional<crdt::Value>& value, crdt::ObjType type) {
    if (!value) return std::nullopt;
    const auto* object = std::get_if<crdt::Object>(&*value);
    if (!object || object->type != type) return std::nullopt;
    return object->id;
}

// Converting a double outside the integer range is undefined behaviour, so both ends are cut off
// before the cast: 1e19 gives the largest int64, -1e19 the smallest, and -2.7 gives -2. NaN passes
// both comparisons and must be ruled out by the caller.
std::int64_t saturate_float(double value) {
    // 2^63 is exact as a double; everything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

ObjId put_object(crdt::Document& doc, ObjId map, std::string_view key, crdt::ObjType type,
                 std::string_view assertion) {
    auto made = doc.put_object(map, key, type);
    if (!made) stop(assertion, made.error());
    return *made;
}

ObjId ensure_object(crdt::Document& doc, ObjId obj, std::string_view key, crdt::ObjType type,
                    std::string_view assertion) {
    // An object of the right type is returned with its content untouched. Anything else under the
    // key, a scalar or an object of another type, is replaced by an empty object.
    if (auto existing = object_of(doc.get(obj, key), type)) return *existing;
    return put_object(doc, obj, key, type, assertion);
}

}  // namespace

std::optional<std::int64_t> get_int(const crdt::Document& doc, ObjId obj, std::string_view key) {
    // Kept in a local because the scalar pointer below points into it; passing the result of the
    // lookup directly would leave that pointer dangling.
    auto value = doc.get(obj, key);
    const crdt::Scalar* scalar = scalar_of(value);
    if (!scalar) return std::nullopt;
    if (const auto* v = std::get_if<std::int64_t>(scalar)) return *v;
    if (const auto* v = std::get_if<std::uint64_t>(scalar)) {
        // Unsigned values above the signed range are clamped instead of wrapping to negatives:
        // 2^63 becomes 2^63 - 1.
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return static_cast<std::int64_t>(*v > max ? max : *v);
    }
    if (const auto* v = std::get_if<crdt::Counter>(scalar)) return v->value;
    if (const auto* v = std::get_if<crdt::Timestamp>(scalar)) return v->millis;
    if (const auto* v = std::get_if<double>(scalar)) {
        // NaN is the one value unequal to itself. It has to be caught before the conversion, whose
        // range checks it would slip through.
        if (*v != *v) return std::nullopt;  // NaN has no integer value
        return saturate_float(*v);
    }
    return std::nullopt;
}

std::optional<std::string> get_string(const crdt::Document& doc, ObjId obj, std::string_view key) {
    auto value = doc.get(obj, key);
    const crdt::Scalar* scalar = scalar_of(value);
    if (!scalar) return std::nullopt;
    if (const auto* v = std::get_if<std::string>(scalar)) return *v;
    return std::nullopt;
}

std::optional<bool> get_bool(const crdt::Document& doc, ObjId obj, std::string_view key) {
    auto value = doc.get(obj, key);
    const crdt::Scalar* scalar = scalar_of(value);
    if (!scalar) return std::nullopt;
    if (const auto* v = std::get_if<bool>(scalar)) return *v;
    return std::nullopt;
}

std::optional<std::string> get_text(const crdt::Document& doc, ObjId obj, std::string_view key) {
    auto text = get_text_object(doc, obj, key);
    if (!text) return std::nullopt;
    return doc.text(*text);
}

std::optional<ObjId> get_map(const crdt::Document& doc, ObjId obj, std::string_view key) {
    return object_of(doc.get(obj, key), crdt::ObjType::Map);
}

std::optional<ObjId> get_list(const crdt::Document& doc, ObjId obj, std::string_view key) {
    return object_of(doc.get(obj, key), crdt::ObjType::List);
}

std::optional<ObjId> get_text_object(const crdt::Document& doc, ObjId obj, std::string_view key) {
    return object_of(doc.get(obj, key), crdt::ObjType::Text);
}

std::vector<std::string> map_keys(const crdt::Document& doc, ObjId map) {
    return doc.keys(map);
}

std::size_t list_length(const crdt::Document& doc, ObjId list) {
    return doc.length(list);
}

std::optional<ObjId> list_map_at(const crdt::Document& doc, ObjId list, std::size_t index) {
    return object_of(doc.get(list, index), crdt::ObjType::Map);
}

std::optional<crdt::Value> list_entry_at(const crdt::Document& doc, ObjId list, std::size_t index) {
    return doc.get(list, index);
}

std::size_t text_length(const crdt::Document& doc, ObjId text) {
    return doc.length(text);
}

ObjId ensure_map(crdt::Document& doc, ObjId obj, std::string_view key) {
    return ensure_object(doc, obj, key, crdt::ObjType::Map, "put map");
}

ObjId ensure_list(crdt::Document& doc, ObjId obj, std::string_view key) {
    return ensure_object(doc, obj, key, crdt::ObjType::List, "put list");
}

ObjId ensure_text(crdt::Document& doc, ObjId obj, std::string_view key) {
    return ensure_object(doc, obj, key, crdt::ObjType::Text, "put text");
}

// The view is copied into a std::string, the text kind that get_string looks for. The result is
// discarded, so a caller learns of a refused write only by reading the value back.
void put_string(crdt::Document& doc, ObjId obj, std::string_view key, std::string_view value) {
    (void)doc.put(obj, key, crdt::Scalar{std::string(value)});
}

void put_int(crdt::Document& doc, ObjId obj, std::string_view key, std::int64_t value) {
    (void)doc.put(obj, key, crdt::Scalar{value});
}

void put_bool(crdt::Document& doc, ObjId obj, std::string_view key, bool value) {
    (void)doc.put(obj, key, crdt::Scalar{value});
}

void remove_key(crdt::Document& doc, ObjId map, std::string_view key) {
    (void)doc.delete_key(map, key);
}

void remove_at(crdt::Document& doc, ObjId list, std::size_t index) {
    (void)doc.delete_at(list, index);
}

void splice(crdt::Document& doc, ObjId text, std::size_t pos, std::size_t del,
            std::string_view insert) {
    (void)doc.splice_text(text, pos, del, insert);
}

void splice_diffed(crdt::Document& doc, ObjId text, std::string_view content) {
    (void)pelk_ui::doc::splice_text_diffed(doc, text, content);
}

// Unlike ensure_map, this does not look at what stands under the key: a map already there is
// replaced by an empty one.
ObjId put_new_map(crdt::Document& doc, ObjId map, std::string_view key,
                  std::string_view assertion) {
    return put_object(doc, map, key, crdt::ObjType::Map, assertion);
}

ObjId put_new_list(crdt::Document& doc, ObjId map, std::string_view key,
                   std::string_view assertion) {
    return put_object(doc, map, key, crdt::ObjType::List, assertion);
}

ObjId put_new_text(crdt::Document& doc, ObjId map, std::string_view key,
                   std::string_view assertion) {
    return put_object(doc, map, key, crdt::ObjType::Text, assertion);
}

ObjId append_map(crdt::Document& doc, ObjId list, std::string_view assertion) {
    // An index equal to the length is the place behind the last element: in a list of three the
    // new map goes to index 3, and in an empty list to index 0.
    auto made = doc.insert_object(list, doc.length(list), crdt::ObjType::Map);
    if (!made) stop(assertion, made.error());
    return *made;
}

// Creates whichever of the two levels is missing, so even asking for a draft can change the
// document. Use read_draft where nothing may be written.
ObjId ensure_draft(crdt::Document& doc, std::string_view key) {
    ObjId drafts = ensure_map(doc, ROOT, keys::DRAFTS);
    return ensure_text(doc, drafts, key);
}

void write_draft(crdt::Document& doc, std::string_view key, std::string_view text) {
    splice_diffed(doc, ensure_draft(doc, key), text);
}

// Empties the text by a diff against nothing and does not remove the key. Clearing a draft that
// was never written therefore creates it, empty.
void clear_draft(crdt::Document& doc, std::string_view key) {
    write_draft(doc, key, "");
}

// A draft that was never written and one that was cleared both read as an empty string.
std::string read_draft(const crdt::Document& doc, std::string_view key) {
    auto drafts = get_map(doc, ROOT, keys::DRAFTS);
    if (!drafts) return {};
    return get_text(doc, *drafts, key).value_or("");
}

// A missing flag, or one that is not a bool, counts as not seeded.
bool is_seeded(const crdt::Document& doc) {
    return get_bool(doc, ROOT, keys::SEEDED).value_or(false);
}

}  // namespace doc
