/*
 * Checks how the directories follow from HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR. One test walks a
 * table of settings with an absolute HOME, the other gives HOME unusable values and accepts
 * whatever the machine's password database answers. Both set the variables through EnvGuard, which
 * changes the environment of the whole process and puts it back at the end of each loop pass.
 */
#include "base_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears one variable for the lifetime of the guard.
class EnvGuard {
  public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string because the setenv or unsetenv below may invalidate the pointer
        // getenv returned. A variable that was unset leaves old_ empty, and the destructor then
        // unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

struct Row {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg_data;
    std::optional<std::string> xdg_runtime;
    std::optional<std::string> want_data;  // nullopt: falls back to the password database
    std::optional<std::string> want_runtime;
};

TEST(basedirs_Dirs, DataAndRuntimeDirectoriesFollowTheXdgRules) {
    const Row rows[] = {
        {"xdg data home wins", "/home/a", "/data/x", std::nullopt, "/data/x", std::nullopt},
        {"empty xdg data home counts as unset", "/home/a", "", std::nullopt, "/home/a/.local/share",
         std::nullopt},
        {"relative xdg data home is ignored", "/home/a", "rel/data", std::nullopt,
         "/home/a/.local/share", std::nullopt},
        {"unset xdg data home", "/home/b", std::nullopt, std::nullopt, "/home/b/.local/share",
         std::nullopt},
        {"runtime dir when absolute", "/home/a", std::nullopt, "/run/user/1",
         "/home/a/.local/share", "/run/user/1"},
        {"empty runtime dir", "/home/a", std::nullopt, "", "/home/a/.local/share", std::nullopt},
        {"relative runtime dir", "/home/a", std::nullopt, "run", "/home/a/.local/share",
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EnvGuard home("HOME", row.home);
        EnvGuard data("XDG_DATA_HOME", row.xdg_data);
        EnvGuard runtime("XDG_RUNTIME_DIR", row.xdg_runtime);
        // Dereferenced unchecked, as is want_data below, so each row must give both. Rows without
        // a usable HOME belong in the next test.
        EXPECT_EQ(base_dirs::home_dir(), std::filesystem::path(*row.home));
        EXPECT_EQ(base_dirs::data_dir(), std::filesystem::path(*row.want_data));
        if (row.want_runtime) {
            EXPECT_EQ(base_dirs::runtime_dir(), std::filesystem::path(*row.want_runtime));
        } else {
            EXPECT_EQ(base_dirs::runtime_dir(), std::nullopt);
        }
    }
}

TEST(basedirs_Dirs, EmptyOrRelativeHomeFallsBackToThePasswordDatabase) {
    for (std::optional<std::string> value :
         {std::optional<std::string>(""), std::optional<std::string>("relative/home"),
          std::optional<std::string>()}) {
        SCOPED_TRACE(value ? "\"" + *value + "\"" : "unset");
        EnvGuard home("HOME", value);
        EnvGuard data("XDG_DATA_HOME", std::nullopt);
        auto dir = base_dirs::home_dir();
        // The current user may have no password entry, for instance in a container, so both
        // outcomes pass. What is checked is that data_dir agrees with home_dir: the same base plus
        // .local/share, or nothing as well.
        if (dir) {
            EXPECT_TRUE(dir->is_absolute());
            EXPECT_EQ(base_dirs::data_dir(), *dir / ".local" / "share");
        } else {
            EXPECT_EQ(base_dirs::data_dir(), std::nullopt);
        }
    }
}

}  // namespace
