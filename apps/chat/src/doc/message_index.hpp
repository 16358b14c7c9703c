#pragma once
// A per-thread cache over the "messages" map that answers "does this id exist", "where is this
// message" and "how many top-level messages" without walking whole channels. Each answer first
// brings the channel's entry up to date: an entry whose list object, length or last element
// changed behind its back is rebuilt, a list that only grew is indexed from where it stopped.
// Appends (by this instance or merged from peers) therefore cost the new elements only.
//
// Limit: an element replaced in the middle of a list while the tail stays the same, or an "id"
// or "parent" rewritten in place, goes unnoticed; no writer of the chat does either.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "doc/access.hpp"

namespace doc::detail {

bool indexed_id_exists(const crdt::Document& doc, std::string_view id);
std::optional<std::size_t> indexed_position(const crdt::Document& doc, std::string_view channel,
                                            std::string_view id);
std::uint64_t indexed_top_level_count(const crdt::Document& doc, std::string_view channel);

}  // namespace doc::detail
