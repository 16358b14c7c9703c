/*
 * Runs the file helpers against a real directory made afresh for each test. Atomic writes are
 * checked by the content, the mode and the number of directory entries they leave, which exposes a
 * forgotten temporary. Reads are checked through one descriptor, whose offset carries over from
 * call to call.
 */
#include "base/file_io.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// A view into `text`; a temporary passed in lives until the end of the full expression, long
// enough for the call it is an argument of.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class base_FileIo : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/base_file_io.XXXXXX";
        // mkdtemp overwrites the X's in `pattern`, so the array holds the real name afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    fs::path dir_;
};

TEST_F(base_FileIo, AtomicWritesReplaceOrKeepAndLeaveNoTemporary) {
    struct Row {
        const char* name;
        base::AtomicWrite how;
        const char* expected;
    };
    const Row rows[] = {
        {"rename replaces", {}, "new"},
        {"link keeps the file already there", {.temp = {}, .keep_existing = true}, "old"},
        {"fixed temporary name replaces", {.temp = "fixed.tmp"}, "new"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty directory, so the entry count below belongs to that row
        // alone.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        auto file = dir_ / "file";
        ASSERT_TRUE(base::write_file_atomic(file, bytes_of("old")).ok());
        base::AtomicWrite how = row.how;
        // The row gives a bare name; it must lie in the same directory as the target to be
        // counted, and to stay on one file system for the rename.
        if (!how.temp.empty()) how.temp = dir_ / how.temp;
        auto written = base::write_file_atomic(file, bytes_of("new"), how);
        ASSERT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(contents(file), row.expected);
        EXPECT_EQ(entries(), 1u);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(base::sync_directory(dir_).ok());
    }
}

TEST_F(base_FileIo, AFailedWriteNamesThePathAndLeavesNothing) {
    // The parent directory does not exist, so creating the temporary fails and its path, which
    // contains "missing", ends up in the message.
    auto written = base::write_file_atomic(dir_ / "missing" / "file", bytes_of("x"));
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.message().find("missing"), std::string::npos) << written.message();
    EXPECT_EQ(entries(), 0u);
    EXPECT_FALSE(base::sync_directory(dir_ / "missing").ok());
}

TEST_F(base_FileIo, ReadsStopAtTheEndOfTheFile) {
    auto file = dir_ / "file";
    ASSERT_TRUE(base::write_file_atomic(file, bytes_of("hello")).ok());
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(base::read_full(fd, std::span(buffer, 3)), 3u);
    // The first read took "hel", so "lo" is left for a buffer of eight.
    EXPECT_EQ(base::read_full(fd, buffer), 2u);  // a short file gives what it has
    std::vector<std::uint8_t> all;
    // read_to_end starts at the current offset, which is at the end by now.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    EXPECT_TRUE(base::read_to_end(fd, all));
    ::close(fd);
    EXPECT_EQ(std::string(all.begin(), all.end()), "hello");
}

}  // namespace
