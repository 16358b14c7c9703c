#pragma once
// The user's base directories after the XDG base-directory rules. An empty variable counts as
// unset.

#include <filesystem>
#include <optional>

namespace base_dirs {

// $HOME, else the password database's home of the current user.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME when it is an absolute path, else home_dir()/.local/share.
std::optional<std::filesystem::path> data_dir();
// $XDG_RUNTIME_DIR when set and absolute.
std::optional<std::filesystem::path> runtime_dir();

}  // namespace base_dirs
