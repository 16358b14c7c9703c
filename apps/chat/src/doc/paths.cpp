#include "doc/paths.hpp"

#include <cstdlib>

#include "base_dirs.hpp"

namespace doc {

EnvLookup process_env() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

DataDirSources system_data_dir_sources() {
    return DataDirSources{process_env(), [] { return base_dirs::data_dir(); },
                          [] { return base_dirs::home_dir(); }};
}

std::optional<std::filesystem::path> data_dir() {
    return data_dir(system_data_dir_sources());
}

std::optional<std::filesystem::path> data_dir(const DataDirSources& sources) {
    // An empty value counts as unset, as for the XDG variables: it would otherwise put the
    // document and the identity file in whatever the working directory happens to be.
    if (auto value = sources.env("PELK_CHAT_DATA"); value && !value->empty())
        return std::filesystem::path(*value);
    if (auto base = sources.base_data_dir()) return *base / "pelk-chat";
    if (auto home = sources.home_dir()) return *home / ".local/share" / "pelk-chat";
    return std::nullopt;
}

std::filesystem::path workspace_doc_path(const std::filesystem::path& dir) {
    return dir / kWorkspaceDocFile;
}

std::filesystem::path search_catalog_path(const std::filesystem::path& dir) {
    return dir / "search.sqlite";
}

}  // namespace doc
