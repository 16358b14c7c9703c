/*
 * Declares free functions that turn loose values into a ChatAction ready to be encoded or applied.
 * They hold no state and can be called in any order. Ids, authors and timestamps come from the
 * caller, which keeps the results fully determined by the arguments.
 */
#pragma once
// ChatAction values from plain arguments, one builder per action, fields in declaration order.
// Texts are copied.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chat_action.hpp"

namespace actions::build {

using model::ChatAction;

// The reference is always left empty: a message built here never points at a resource.
ChatAction send_message(std::string_view channel, std::string_view id, std::string_view author,
                        std::int64_t ts, std::string_view text, std::optional<std::string> parent,
                        std::optional<model::Attachment> attachment,
                        std::vector<model::Mention> mentions);
// Takes no mentions, unlike send_message, so an edit action carries none. `ts` is the caller's
// time; edit_handler passes the current seconds.
ChatAction edit_message(std::string_view channel, std::string_view id, std::string_view text,
                        std::int64_t ts);
ChatAction delete_message(std::string_view channel, std::string_view id);
// The emoji comes before the user, here and in remove_reaction; both are texts, so swapping them
// compiles.
ChatAction add_reaction(std::string_view channel, std::string_view msg, std::string_view emoji,
                        std::string_view user);
ChatAction remove_reaction(std::string_view channel, std::string_view msg, std::string_view emoji,
                           std::string_view user);
// The flag is the wanted state rather than a toggle, so building the same call twice gives equal
// requests.
ChatAction pin_message(std::string_view channel, std::string_view msg, bool pinned);
// `category` is "" for none.
ChatAction create_channel(std::string_view workspace, std::string_view category,
                          std::string_view id, std::string_view name, model::ChannelKind kind);
ChatAction create_category(std::string_view workspace, std::string_view id, std::string_view name);
ChatAction rename_category(std::string_view id, std::string_view name);
ChatAction delete_category(std::string_view id);
ChatAction set_category_collapsed(std::string_view id, bool collapsed);
// Carries only a direction, not a target position.
ChatAction reorder_channel(std::string_view id, bool up);
ChatAction rename_channel(std::string_view id, std::string_view name);
ChatAction delete_channel(std::string_view id);
ChatAction archive_channel(std::string_view id, bool archived);
ChatAction mark_read(std::string_view channel, std::string_view user, std::int64_t count);
// `work` and `say` are taken by value: move them in to avoid a copy, and do not use the moved
// originals afterwards.
ChatAction set_agent_work(std::string_view channel, std::string_view msg, model::AgentWork work,
                          std::optional<std::string> say);
ChatAction join_call(std::string_view channel, std::string_view user);
ChatAction leave_call(std::string_view channel, std::string_view user);
// A member is talking exactly when not muted.
ChatAction set_call_state(std::string_view channel, std::string_view user, bool muted,
                          bool deafened, bool audio_only);
ChatAction set_screen_share(std::string_view channel, std::string_view user, bool sharing);
// The ticket is copied as opaque text; its form is not looked at here.
ChatAction set_call_ticket(std::string_view channel, std::string_view user,
                           std::string_view ticket);

}  // namespace actions::build
