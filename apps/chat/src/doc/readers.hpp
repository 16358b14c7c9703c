#pragma once
// The document as plain records. Readers never change the document and never fail: a missing
// part reads as its default, a value of the wrong kind as missing, an element that is not a map
// is skipped. The same document always gives the same records in the same order.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/access.hpp"
#include "doc/records.hpp"

namespace doc {

// One record per key holding a map: people in key order, the others sorted by order (ties
// keep key order).
std::vector<Person> read_people(const crdt::Document& doc);
std::vector<Workspace> read_workspaces(const crdt::Document& doc);
std::vector<Category> read_categories(const crdt::Document& doc);
std::vector<Channel> read_channels(const crdt::Document& doc);
// Oldest first.
std::vector<Message> read_messages(const crdt::Document& doc, std::string_view channel);
// Talking members first, then by user id.
std::vector<VoiceMember> read_voice_members(const crdt::Document& doc, std::string_view channel);

std::optional<Person> read_person(const crdt::Document& doc, std::string_view id);
std::optional<Workspace> read_workspace(const crdt::Document& doc, std::string_view id);
std::optional<Category> read_category(const crdt::Document& doc, std::string_view id);
std::optional<Channel> read_channel(const crdt::Document& doc, std::string_view id);
std::optional<VoiceMember> read_voice_member(const crdt::Document& doc, std::string_view channel,
                                             std::string_view user);
// The message held by a map of messages[channel].
Message read_message_map(const crdt::Document& doc, std::string_view channel, ObjId map);
// The first message of the channel with this id.
std::optional<Message> read_message(const crdt::Document& doc, std::string_view channel,
                                    std::string_view id);

// Messages of the channel without a parent; replies never count as unread.
std::uint64_t top_level_count(const crdt::Document& doc, std::string_view channel);
// read[user][channel], 0 when missing.
std::int64_t read_mark(const crdt::Document& doc, std::string_view channel, std::string_view user);
// Top-level messages minus the read mark, never below 0, saturating at the u32 limit.
std::uint32_t unread_count(const crdt::Document& doc, std::string_view channel,
                           std::string_view user);

// The first map in messages[channel] whose "id" equals id.
std::optional<ObjId> find_message(const crdt::Document& doc, std::string_view channel,
                                  std::string_view id);
// Some channel's list holds a message with this id.
bool message_id_exists(const crdt::Document& doc, std::string_view id);

}  // namespace doc
