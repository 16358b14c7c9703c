// A damaged document file is never silently replaced: each kind of damage keeps what precedes
// it, copies the whole file aside and says so; only an append cut short at the end is dropped
// quietly. Read-only opens write nothing, and a file behind a link stays behind its link.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "crdt/json.hpp"
#include "pelk_ui/persist.hpp"
#include "temp_dir.hpp"
#include "test_support/files.hpp"

namespace pelk_ui::persist {
namespace {

namespace fs = std::filesystem;
using crdt::ROOT;
using crdt::Scalar;

using test_support::file_bytes;
using test_support::write_bytes;

std::vector<fs::path> copies_beside(const fs::path& file) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0)
            out.push_back(e.path());
    return out;
}

// A snapshot of one key and then `records` flushes of one key each: ends[i] is the end of
// record i (0 the snapshot), jsons[i] the content up to it.
struct Layered {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> ends;
    std::vector<std::string> jsons;
};

Layered layered(const fs::path& file, int records) {
    Layered out;
    auto opened = open_migrating({}, {}, file);
    EXPECT_TRUE(opened.ok()) << opened.message();
    auto& store = *opened;
    // Text that does not compress, so that the snapshot outweighs the log and no flush compacts.
    std::string base;
    for (unsigned i = 0, x = 7; i < 4000; ++i, x = x * 1103515245u + 12345u)
        base.push_back(char('a' + (x >> 16) % 26));
    (void)store->doc().put(ROOT, "base", Scalar{base});
    (void)store->compact();
    out.ends.push_back(fs::file_size(file));
    out.jsons.push_back(crdt::to_json(store->doc()));
    for (int i = 0; i < records; ++i) {
        (void)store->doc().put(ROOT, "r" + std::to_string(i), Scalar{std::int64_t{i}});
        EXPECT_TRUE(store->flush().ok());
        out.ends.push_back(fs::file_size(file));
        out.jsons.push_back(crdt::to_json(store->doc()));
    }
    out.bytes = file_bytes(file);
    EXPECT_EQ(out.ends.back(), out.bytes.size()) << "the flushes compacted the file";
    return out;
}

TEST(persist_Damage, EachKindOfDamageKeepsWhatPrecedesItCopiesTheFileAndWarns) {
    TempDir tmp;
    auto l = layered(tmp.path / "source" / "doc.pelk", 14);
    // Offsets: 12 is the snapshot's kind byte, 13..16 its length, 17..20 its checksum.
    std::size_t second = l.ends[1];  // the second change record starts here
    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::size_t kept;  // records kept, the snapshot counting as the first
        bool reported;     // copied aside and warned about
    };
    const Row rows[] = {
        {"snapshot length's high byte flipped", [](auto& b) { b[16] ^= 0x01; }, 0, true},
        {"snapshot length's low byte flipped", [](auto& b) { b[13] ^= 0x01; }, 0, true},
        {"cut inside the snapshot", [&](auto& b) { b.resize(l.ends[0] - 40); }, 0, true},
        {"only the header left", [](auto& b) { b.resize(12); }, 0, true},
        {"change record's length grown past the end", [&](auto& b) { b[second + 4] ^= 0x10; }, 2,
         true},
        {"change record's length shrunk", [&](auto& b) { b[second + 1] ^= 0x01; }, 2, true},
        {"change record's payload flipped", [&](auto& b) { b[second + 12] ^= 0x20; }, 2, true},
        {"change record's kind flipped", [&](auto& b) { b[second] = 7; }, 2, true},
        {"last record cut short", [&](auto& b) { b.resize(b.size() - 3); }, 14, false},
        {"last record's head cut short", [&](auto& b) { b.resize(l.ends[13] + 4); }, 14, false},
        {"undamaged", [](auto&) {}, 15, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = l.bytes;
        row.damage(bytes);
        fs::path file = tmp.path / ("case" + std::to_string(n++)) / "doc.pelk";
        fs::create_directories(file.parent_path());
        write_bytes(file, bytes);
        {
            auto peek = open_migrating(StoreOptions{.read_only = true}, {}, file);
            ASSERT_TRUE(peek.ok()) << peek.message();
            EXPECT_EQ(crdt::to_json((*peek)->doc()), row.kept ? l.jsons[row.kept - 1] : "{}");
            EXPECT_EQ(!(*peek)->warning().empty(), row.reported) << (*peek)->warning();
            EXPECT_EQ(file_bytes(file), bytes) << "a read-only open changed the file";
        }
        auto opened = open_migrating({}, {}, file);
        ASSERT_TRUE(opened.ok()) << opened.message();
        EXPECT_EQ(crdt::to_json((*opened)->doc()), row.kept ? l.jsons[row.kept - 1] : "{}");
        auto copies = copies_beside(file);
        if (row.reported) {
            EXPECT_NE((*opened)->warning().find("damaged"), std::string::npos)
                << (*opened)->warning();
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(file_bytes(copies[0]), bytes) << "the copy holds the whole damaged file";
            EXPECT_NE((*opened)->warning().find(copies[0].string()), std::string::npos);
        } else {
            EXPECT_EQ((*opened)->warning(), "");
            EXPECT_TRUE(copies.empty());
        }
    }
}

// A writable open that finds a torn last record cuts it off before anything is appended: a
// change flushed after that recovery must survive the next crash and the recovery after it.
// The crash is a SIGKILL of a child, so no exit-time compaction rewrites the file.
TEST(persist_Damage, AChangeFlushedAfterATornTailWasRecoveredSurvivesTheNextCrash) {
    TempDir tmp;
    auto l = layered(tmp.path / "source" / "doc.pelk", 3);
    struct Row {
        const char* name;
        std::size_t cut;  // the file is cut back to this size
    };
    const Row rows[] = {
        {"cut inside the last record's payload", l.bytes.size() - 3},
        {"cut inside the last record's head", l.ends[2] + 4},
        {"only the last record's kind byte left", l.ends[2] + 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::path file = tmp.path / ("torn" + std::to_string(n++)) / "doc.pelk";
        fs::create_directories(file.parent_path());
        write_bytes(file, std::span(l.bytes).first(row.cut));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = open_migrating({}, {}, file);
            if (!opened.ok() || !(*opened)->warning().empty()) ::_exit(2);
            (void)(*opened)->doc().put(ROOT, "after", Scalar{std::int64_t{1}});
            if (!(*opened)->flush().ok()) ::_exit(3);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
        auto reopened = open_migrating(StoreOptions{.read_only = true}, {}, file);
        ASSERT_TRUE(reopened.ok()) << reopened.message();
        EXPECT_EQ((*reopened)->warning(), "");
        EXPECT_TRUE((*reopened)->doc().get(ROOT, "after").has_value())
            << "the flushed change was lost";
        EXPECT_TRUE((*reopened)->doc().get(ROOT, "r1").has_value());
        EXPECT_FALSE((*reopened)->doc().get(ROOT, "r2").has_value()) << "the torn record came back";
        EXPECT_TRUE(copies_beside(file).empty());
    }
}

TEST(persist_Damage, AReadOnlyOpenOfAReadOnlyDirectoryTakesNoLockAndWritesNothing) {
    TempDir tmp;
    fs::path file = tmp.path / "data" / "doc.pelk";
    (void)layered(file, 3);
    fs::remove(file.parent_path() / ".lock");
    auto bytes = file_bytes(file);
    // Nobody may write the directory or the file; root, who could, looks as another user.
    fs::permissions(tmp.path,
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::permissions(file.parent_path(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::permissions(file, fs::perms::owner_read | fs::perms::others_read,
                    fs::perm_options::replace);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        {
            auto opened = open_migrating(StoreOptions{.read_only = true}, {}, file);
            if (!opened.ok()) ::_exit(3);
            if ((*opened)->doc().get(ROOT, "r2") == std::nullopt) ::_exit(4);
            (void)(*opened)->doc().put(ROOT, "shown only", Scalar{true});
            if (!(*opened)->flush().ok() || !(*opened)->compact().ok()) ::_exit(5);
        }  // the store's exit path writes nothing either
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(file_bytes(file), bytes);
    EXPECT_FALSE(fs::exists(file.parent_path() / ".lock"));
}

TEST(persist_Damage, AReadOnlyOpenBesideARunningWriterLeavesTheFileAlone) {
    TempDir tmp;
    fs::path file = tmp.path / "data" / "doc.pelk";
    auto l = layered(file, 3);
    auto writer = open_migrating({}, {}, file);
    ASSERT_TRUE(writer.ok()) << writer.message();
    auto before = file_bytes(file);
    {
        auto reader = open_migrating(StoreOptions{.read_only = true}, {}, file);
        ASSERT_TRUE(reader.ok()) << "the writer's lock keeps no reader out: " << reader.message();
        (void)(*reader)->doc().put(ROOT, "x", Scalar{true});
        EXPECT_TRUE((*reader)->compact().ok());
    }
    EXPECT_EQ(file_bytes(file), before);
}

TEST(persist_Damage, ALinkedDocumentFileIsWrittenThroughToItsTarget) {
    TempDir tmp;
    fs::path target = tmp.path / "elsewhere" / "real.pelk";
    fs::path link = tmp.path / "data" / "doc.pelk";
    (void)layered(target, 2);
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
    {
        auto opened = open_migrating({}, {}, link);
        ASSERT_TRUE(opened.ok()) << opened.message();
        for (int i = 0; i < 30; ++i) {
            (void)(*opened)->doc().put(ROOT, "k" + std::to_string(i),
                                       Scalar{std::string(100, 'x')});
            ASSERT_TRUE((*opened)->flush().ok());  // appends through the link
        }
        ASSERT_TRUE((*opened)->compact().ok());
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "compaction replaced the link";
    auto reopened = open_migrating(StoreOptions{.read_only = true}, {}, target);
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    EXPECT_TRUE((*reopened)->doc().get(ROOT, "k29").has_value());
    EXPECT_TRUE((*reopened)->doc().get(ROOT, "r1").has_value());
    EXPECT_TRUE((*reopened)->warning().empty());
}

// Writes past the file size limit fail as a full disk does; the store keeps the changes and
// writes them all with the next flush once there is room again.
TEST(persist_Damage, AFlushThatFailsForWantOfSpaceIsRetriedWithEverythingSinceTheLastSuccess) {
    TempDir tmp;
    fs::path file = tmp.path / "data" / "doc.pelk";
    (void)layered(file, 1);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        auto opened = open_migrating({}, {}, file);
        if (!opened.ok()) ::_exit(2);
        auto& store = *opened;
        rlimit full{static_cast<rlim_t>(fs::file_size(file)), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &full) != 0) ::_exit(3);
        for (int i = 0; i < 4; ++i) {
            (void)store->doc().put(ROOT, "late" + std::to_string(i), Scalar{std::int64_t{i}});
            if (store->flush().ok()) ::_exit(4);  // the disk is full: no flush may succeed
        }
        rlimit room{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &room) != 0) ::_exit(5);
        if (!store->flush().ok()) ::_exit(6);
        ::kill(::getpid(), SIGKILL);  // no clean exit: only what the flush wrote counts
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    auto reopened = open_migrating(StoreOptions{.read_only = true}, {}, file);
    ASSERT_TRUE(reopened.ok()) << reopened.message();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE((*reopened)->doc().get(ROOT, "late" + std::to_string(i)).has_value());
    }
    EXPECT_TRUE((*reopened)->warning().empty()) << "a failed append left no half record";
}

}  // namespace
}  // namespace pelk_ui::persist
