#pragma once
// The handlers behind the parameterised resource actions: each turns the one text the runtime
// collected into an encoded action. What a handler captures is copied when it is made and never
// changes; handlers touch nothing else (the clock and new ids aside), so any thread may call
// them. No handler fails.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "actions/mentions.hpp"
#include "pelk_actions/resource.hpp"

namespace actions {

using pelk_actions::resource::TextHandler;

// Whole seconds since the Unix epoch; 0 for a clock that reads before it.
std::int64_t now_secs_or_zero();
std::int64_t secs_or_zero(std::chrono::system_clock::time_point time);

// SendMessage of the text as given, under a new "m_" id, with the mentions of `people`.
TextHandler post_handler(std::vector<KnownPerson> people, std::string channel, std::string self);
// EditMessage of the message to the text as given.
TextHandler edit_handler(std::string channel, std::string message);
// AddReaction of the trimmed emoji by `self`.
TextHandler react_handler(std::string channel, std::string message, std::string self);
// RenameChannel / RenameCategory to the trimmed name (also when that is empty).
TextHandler rename_channel_handler(std::string channel);
TextHandler rename_category_handler(std::string category);
// CreateChannel (text, no category) / CreateCategory under a new id, named by the trimmed text
// or "new-channel" / "New Category" when that is empty.
TextHandler new_channel_handler(std::string workspace);
TextHandler new_category_handler(std::string workspace);
// The "chat.operation" ImportAttachment of the trimmed path into the channel.
TextHandler attach_handler(std::string channel);

}  // namespace actions
