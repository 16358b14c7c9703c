/*
 * Tests single channels by workspace, category, kind and archived state, and picks from or sums
 * over lists. The predicates keep no state and compare identifiers exactly. Whatever is not voice
 * counts as text, so a further channel kind would pass as text here.
 */
#include "app/state/channel_filters.hpp"

#include <algorithm>

namespace app {
namespace {

bool is_voice(const doc::Channel& channel) {
    return channel.kind == model::ChannelKind::Voice;
}

}  // namespace

bool in_workspace(const doc::Channel& channel, std::string_view workspace) {
    return channel.workspace == workspace;
}
bool in_current_workspace(const doc::Channel& channel, std::string_view current_workspace) {
    return channel.workspace == current_workspace;
}
bool in_current_workspace(const doc::Category& category, std::string_view current_workspace) {
    return category.workspace == current_workspace;
}
bool in_current_workspace_unarchived(const doc::Channel& channel,
                                     std::string_view current_workspace) {
    return channel.workspace == current_workspace && !channel.archived;
}
bool in_current_workspace_category(const doc::Channel& channel, std::string_view current_workspace,
                                   std::string_view category) {
    return channel.workspace == current_workspace && channel.category == category &&
           !channel.archived;
}
// Archived voice channels pass here, while the text test below drops them.
bool in_workspace_voice(const doc::Channel& channel, std::string_view workspace) {
    return channel.workspace == workspace && is_voice(channel);
}
bool in_workspace_text_unarchived(const doc::Channel& channel, std::string_view workspace) {
    return channel.workspace == workspace && !is_voice(channel) && !channel.archived;
}

// Returns a copy of the first match in list order. Workspace and archived state are not looked at,
// so a caller to whom they matter filters the list beforehand.
std::optional<doc::Channel> next_text_channel(const std::vector<doc::Channel>& list) {
    for (const auto& channel : list) {
        if (!is_voice(channel)) return channel;
    }
    return std::nullopt;
}

std::optional<doc::Channel> next_voice_channel(const std::vector<doc::Channel>& list) {
    for (const auto& channel : list) {
        if (is_voice(channel)) return channel;
    }
    return std::nullopt;
}

std::uint32_t total_unread(const std::vector<doc::Channel>& list) {
    // Summed in 64 bits so that the clamp sees the real total: 4294967290 + 10 gives 4294967295
    // instead of wrapping to 4.
    std::uint64_t sum = 0;
    for (const auto& channel : list) sum += channel.unread;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, UINT32_MAX));
}

}  // namespace app
