/*
 * Resolves the base directories from the environment, with the password database as a fallback for
 * the home directory only. Every variable passes through absolute_env, so empty and relative
 * values take the same route as unset ones. data_dir builds on home_dir and so inherits that
 * fallback, while runtime_dir has none and yields nullopt.
 */
#include "base_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace base_dirs {
namespace {

// An empty variable counts as unset; relative values are ignored because a path relative to
// whatever the current directory happens to be would scatter files.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> password_home() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no size, hence the 4096 start.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    while (true) {
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 4096 bytes, eight doublings reach the 1 MiB
        // cap, where a further ERANGE ends in nullopt below.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 with found null, so both are tested.
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        std::filesystem::path path(found->pw_dir);
        if (!path.is_absolute()) return std::nullopt;
        return path;
    }
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (auto home = absolute_env("HOME")) return home;
    return password_home();
}

std::optional<std::filesystem::path> data_dir() {
    if (auto data = absolute_env("XDG_DATA_HOME")) return data;
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

std::optional<std::filesystem::path> runtime_dir() {
    return absolute_env("XDG_RUNTIME_DIR");
}

}  // namespace base_dirs
