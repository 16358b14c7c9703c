#pragma once
// The document writers behind the chat actions, also used by the seed. A writer that does not
// find its target changes nothing; single values are written only when they differ, except
// names, "collapsed", the call flags and the whole-record writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doc/access.hpp"
#include "doc/records.hpp"
#include "model/channel_kind.hpp"

namespace doc {

// Messages. insert_message appends unless some channel already holds the id; returns the id.
std::string insert_message(crdt::Document& doc, std::string_view channel, std::string_view id,
                           const NewMessage& message);
// Keeps the replaced text in the history; an unchanged (or non-UTF-8) text changes nothing.
void edit_message(crdt::Document& doc, std::string_view channel, std::string_view id,
                  std::string_view text, std::int64_t ts);
// Removes the first message with the id; its replies and thread draft stay.
void delete_message(crdt::Document& doc, std::string_view channel, std::string_view id);
void add_reaction(crdt::Document& doc, std::string_view channel, std::string_view msg,
                  std::string_view emoji, std::string_view user);
void remove_reaction(crdt::Document& doc, std::string_view channel, std::string_view msg,
                     std::string_view emoji, std::string_view user);
void pin_message(crdt::Document& doc, std::string_view channel, std::string_view msg, bool pinned);
// The first entry of a "reactions" list with this emoji and user.
std::optional<std::size_t> reaction_index(const crdt::Document& doc, ObjId list,
                                          std::string_view emoji, std::string_view user);

// Channels, categories and workspaces.
void create_channel(crdt::Document& doc, std::string_view id, std::string_view workspace,
                    std::string_view category, std::string_view name, model::ChannelKind kind);
void put_channel(crdt::Document& doc, std::string_view id, std::string_view workspace,
                 std::string_view category, std::string_view name, std::string_view topic,
                 model::ChannelKind kind, std::uint32_t order);
// One past the largest order of the channels in that workspace and category (held at the u32
// limit), 0 when there are none.
std::uint32_t next_channel_order(const crdt::Document& doc, std::string_view workspace,
                                 std::string_view category);
// Moves the channel to the end of the category's channels.
void move_channel(crdt::Document& doc, std::string_view id, std::string_view category);
// Swaps the channel with its neighbour among the channels of its workspace and category;
// siblings sharing an order are first renumbered in their visible order.
void reorder_channel(crdt::Document& doc, std::string_view id, bool up);
void rename_channel(crdt::Document& doc, std::string_view id, std::string_view name);
// Removes the channel, its messages, its call and its draft; thread drafts and read marks stay.
void delete_channel(crdt::Document& doc, std::string_view id);
void archive_channel(crdt::Document& doc, std::string_view id, bool archived);

void create_category(crdt::Document& doc, std::string_view id, std::string_view workspace,
                     std::string_view name);
void put_category(crdt::Document& doc, std::string_view id, std::string_view workspace,
                  std::string_view name, std::uint32_t order);
void rename_category(crdt::Document& doc, std::string_view id, std::string_view name);
// Its channels move, in order, to the end of their workspace's channels without category.
void delete_category(crdt::Document& doc, std::string_view id);
void set_category_collapsed(crdt::Document& doc, std::string_view id, bool collapsed);

void put_workspace(crdt::Document& doc, std::string_view id, std::string_view name,
                   std::string_view glyph, std::uint64_t color_idx, std::uint32_t order);
// Writes every field unconditionally (the seed's writer).
void put_person(crdt::Document& doc, std::string_view id, std::string_view name,
                std::string_view initials, std::uint64_t color_idx, PresenceStatus status);

// The local person's record: each field is written only when it differs from the stored one
// (an absent or mistyped value counts as "" or 0). True when anything was written.
bool upsert_person(crdt::Document& doc, std::string_view id, std::string_view name,
                   std::string_view initials, std::uint64_t color_idx, PresenceStatus status);

// Read marks: stored unchanged, so a smaller count lowers the mark.
void mark_read(crdt::Document& doc, std::string_view channel, std::string_view user,
               std::int64_t count);

// Calls. The last three create the member when missing.
ObjId ensure_voice_channel(crdt::Document& doc, std::string_view channel);
// A member already there keeps its flags and ticket.
void join_call(crdt::Document& doc, std::string_view channel, std::string_view user);
void leave_call(crdt::Document& doc, std::string_view channel, std::string_view user);
void set_call_state(crdt::Document& doc, std::string_view channel, std::string_view user,
                    bool talking, bool muted, bool deafened, bool audio_only);
void set_screen_share(crdt::Document& doc, std::string_view channel, std::string_view user,
                      bool sharing);
void set_call_ticket(crdt::Document& doc, std::string_view channel, std::string_view user,
                     std::string_view ticket);

}  // namespace doc
