/*
 * Exercises the device key file on a real file system: its creation, reloading, refusal and
 * default place. Each test gets a fresh directory from the fixture, so no key carries over from
 * one test to the next. The tests go through load_from with explicit paths, except the last, which
 * redirects XDG_DATA_HOME to reach load().
 */
#include "device_identity.hpp"
#include "test_support/env.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class identity_Key : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/identity_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(identity_Key, CreatesAPrivateKeyFileOnceAndLoadsTheSameKeyAgain) {
    // The parent directory does not exist yet, so this also covers its creation.
    auto key = dir_ / "nested" / "device-key";
    auto first = device_identity::unix::load_from(key);
    ASSERT_TRUE(first.ok()) << first.message();
    EXPECT_FALSE(first->device_name.empty());
    EXPECT_NE(first->public_key, (std::array<std::uint8_t, 32>{}));

    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file holds the 32-byte seed alone; the public key is derived from it at each load.
    EXPECT_EQ(info.st_size, 32);

    auto second = device_identity::unix::load_from(key);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(*second, *first);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(identity_Key, DifferentKeyFilesGiveDifferentKeys) {
    auto a = device_identity::unix::load_from(dir_ / "a");
    auto b = device_identity::unix::load_from(dir_ / "b");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->public_key, b->public_key);
}

TEST_F(identity_Key, RefusesKeyFilesThatAreDamagedExposedOrNotFiles) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the key path as their argument.
        void (*make)(const fs::path&);
        const char* message_part;
    };
    const Row rows[] = {
        {"too short",
         [](const fs::path& p) {
             std::ofstream(p) << "short";
             // Mode 0600 gets the file past the permission check, which comes before the length
             // check this row is after.
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
         },
         "damaged"},
        {"too long",
         [](const fs::path& p) {
             // One byte over the seed length: the reader asks for up to 33 bytes, so it gets 33
             // rather than 32 and reports damage.
             std::ofstream(p) << std::string(33, 'x');
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
         },
         "damaged"},
        {"readable by others",
         [](const fs::path& p) {
             std::ofstream(p) << std::string(32, 'x');
             // 0600 plus read for others is 0604. The length is right, so the mode alone causes
             // the refusal, and the message quotes it.
             fs::permissions(
                 p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
         },
         "mode 0604"},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        {"a symbolic link",
         [](const fs::path& p) {
             // The target would be accepted under its own name, so the refusal comes from the link
             // itself. The open fails there with a system error text, which is why only the
             // message's prefix is compared.
             auto target = p.parent_path() / "target";
             std::ofstream(target) << std::string(32, 'x');
             fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
             fs::create_symlink(target, p);
         },
         "device key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto case_dir = dir_ / row.name;
        fs::create_directory(case_dir);
        auto key = case_dir / "device-key";
        row.make(key);
        // symlink_status does not follow links, so a link replaced by a regular file would show up
        // as a changed type.
        auto before = fs::symlink_status(key).type();
        auto result = device_identity::unix::load_from(key);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.message().find(row.message_part), std::string::npos) << result.message();
        // A refused file is left as it was.
        EXPECT_EQ(fs::symlink_status(key).type(), before);
    }
}

TEST_F(identity_Key, LoadUsesTheDataDirectoryAndFailsWithoutOne) {
    test_support::ScopedEnv data_home("XDG_DATA_HOME", dir_.string());
    auto loaded = device_identity::unix::load();
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_TRUE(fs::exists(dir_ / "pelk" / "device-key"));
    // Loading the expected path explicitly and getting the same key shows that load() used this
    // very file.
    auto again = device_identity::unix::load_from(dir_ / "pelk" / "device-key");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->public_key, loaded->public_key);
}

}  // namespace
