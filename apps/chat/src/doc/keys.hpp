/*
 * Gives one spelling to the names under which the parts of the document hang from its root;
 * changing a value would leave data already stored under the old name unfound.
 */
#pragma once
// The root keys of the workspace document.

#include <string_view>

namespace doc::keys {

inline constexpr std::string_view SEEDED = "seeded";
inline constexpr std::string_view USERS = "users";
inline constexpr std::string_view WORKSPACES = "workspaces";
inline constexpr std::string_view CATEGORIES = "categories";
inline constexpr std::string_view CHANNELS = "channels";
inline constexpr std::string_view MESSAGES = "messages";
inline constexpr std::string_view VOICE = "voice";
inline constexpr std::string_view READ = "read";
inline constexpr std::string_view DRAFTS = "drafts";

}  // namespace doc::keys
