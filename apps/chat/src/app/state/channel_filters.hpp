#pragma once
// Channel predicates for the sidebar's lists and the commands that pick a channel.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/records.hpp"

namespace app {

bool in_workspace(const doc::Channel& channel, std::string_view workspace);
bool in_current_workspace(const doc::Channel& channel, std::string_view current_workspace);
bool in_current_workspace(const doc::Category& category, std::string_view current_workspace);
bool in_current_workspace_unarchived(const doc::Channel& channel,
                                     std::string_view current_workspace);
bool in_current_workspace_category(const doc::Channel& channel, std::string_view current_workspace,
                                   std::string_view category);
bool in_workspace_voice(const doc::Channel& channel, std::string_view workspace);
bool in_workspace_text_unarchived(const doc::Channel& channel, std::string_view workspace);
// The first text (voice) channel of the list.
std::optional<doc::Channel> next_text_channel(const std::vector<doc::Channel>& channels);
std::optional<doc::Channel> next_voice_channel(const std::vector<doc::Channel>& channels);
std::uint32_t total_unread(const std::vector<doc::Channel>& channels);

}  // namespace app
