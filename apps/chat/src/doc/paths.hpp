#pragma once
// Where the chat keeps its files: the data directory and the workspace document in it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace doc {

// An environment variable's value; nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

struct DataDirSources {
    EnvLookup env;
    std::function<std::optional<std::filesystem::path>()> base_data_dir;  // XDG data directory
    std::function<std::optional<std::filesystem::path>()> home_dir;
};
DataDirSources system_data_dir_sources();

// $PELK_CHAT_DATA when set and not empty, else <XDG data>/pelk-chat, else
// <home>/.local/share/pelk-chat. Neither creates nor checks the directory.
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> data_dir(const DataDirSources& sources);

inline constexpr std::string_view kWorkspaceDocFile = "workspace.pelkdoc";
std::filesystem::path workspace_doc_path(const std::filesystem::path& dir);
// The search catalogue kept beside the document (derived from it, rebuilt when lost).
std::filesystem::path search_catalog_path(const std::filesystem::path& dir);

}  // namespace doc
