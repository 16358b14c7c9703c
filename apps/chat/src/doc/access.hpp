#pragma once
// Typed access to the workspace document. Everything the chat reads or writes in its document
// goes through these functions: reads never fail (a value of the wrong kind, or any library
// error, is absence), scalar writes and deletions that the library refuses are dropped, and
// object creation that the library refuses stops the program with the caller's text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.hpp"

namespace doc {

using crdt::ObjId;
using crdt::ROOT;

// Reads.
// Integers of every kind; a float truncates toward zero and saturates, NaN is absent.
std::optional<std::int64_t> get_int(const crdt::Document& doc, ObjId obj, std::string_view key);
// A text value only (a Text object under the key is absent).
std::optional<std::string> get_string(const crdt::Document& doc, ObjId obj, std::string_view key);
std::optional<bool> get_bool(const crdt::Document& doc, ObjId obj, std::string_view key);
// The content of a Text object only (a text value under the key is absent).
std::optional<std::string> get_text(const crdt::Document& doc, ObjId obj, std::string_view key);
std::optional<ObjId> get_map(const crdt::Document& doc, ObjId obj, std::string_view key);
std::optional<ObjId> get_list(const crdt::Document& doc, ObjId obj, std::string_view key);
std::optional<ObjId> get_text_object(const crdt::Document& doc, ObjId obj, std::string_view key);

std::vector<std::string> map_keys(const crdt::Document& doc, ObjId map);  // ascending bytes
std::size_t list_length(const crdt::Document& doc, ObjId list);
// The list element at index when it is a map.
std::optional<ObjId> list_map_at(const crdt::Document& doc, ObjId list, std::size_t index);
// What stands at a list index, as an opaque comparable value (for change detection).
std::optional<crdt::Value> list_entry_at(const crdt::Document& doc, ObjId list, std::size_t index);
// Code points of a Text object's content.
std::size_t text_length(const crdt::Document& doc, ObjId text);

// Creating: the object already under the key, else a new empty one replacing whatever was
// there. Stops the program ("put map", "put list", "put text") when the library refuses.
ObjId ensure_map(crdt::Document& doc, ObjId obj, std::string_view key);
ObjId ensure_list(crdt::Document& doc, ObjId obj, std::string_view key);
ObjId ensure_text(crdt::Document& doc, ObjId obj, std::string_view key);

// Writing single values; a refused write leaves the value as it was.
void put_string(crdt::Document& doc, ObjId obj, std::string_view key, std::string_view value);
void put_int(crdt::Document& doc, ObjId obj, std::string_view key, std::int64_t value);
void put_bool(crdt::Document& doc, ObjId obj, std::string_view key, bool value);
void remove_key(crdt::Document& doc, ObjId map, std::string_view key);
void remove_at(crdt::Document& doc, ObjId list, std::size_t index);
// Positions and counts in code points.
void splice(crdt::Document& doc, ObjId text, std::size_t pos, std::size_t del,
            std::string_view insert);
// Brings a Text object to `content`, splicing only the part that differs.
void splice_diffed(crdt::Document& doc, ObjId text, std::string_view content);

// New objects; `assertion` names the place when the library refuses (a damaged document).
ObjId put_new_map(crdt::Document& doc, ObjId map, std::string_view key, std::string_view assertion);
ObjId put_new_list(crdt::Document& doc, ObjId map, std::string_view key,
                   std::string_view assertion);
ObjId put_new_text(crdt::Document& doc, ObjId map, std::string_view key,
                   std::string_view assertion);
// Appends a new map at the end of the list.
ObjId append_map(crdt::Document& doc, ObjId list, std::string_view assertion);

// Drafts and the seed flag.
ObjId ensure_draft(crdt::Document& doc, std::string_view key);
void write_draft(crdt::Document& doc, std::string_view key, std::string_view text);
// A cleared draft stays as an empty Text object.
void clear_draft(crdt::Document& doc, std::string_view key);
std::string read_draft(const crdt::Document& doc, std::string_view key);
bool is_seeded(const crdt::Document& doc);

}  // namespace doc
