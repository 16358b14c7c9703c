/*
 * Exercises the on-disk blob store both directly and through the process-wide functions that need
 * a store installed first. The fixture gives every test a fresh temporary directory and a factory
 * for stores over its "blobs" subdirectory. Tests check the returned results and often also count
 * the regular files on disk, which exposes duplicates, leftovers and refused writes. Teardown
 * uninstalls the process-wide store before deleting the directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "test_support/env.hpp"
#include "vesk/blobstore.hpp"

namespace {

namespace fs = std::filesystem;
namespace bs = vesk::blobstore;

bs::Bytes bytes_of(std::string_view text) {
    return bs::Bytes(text.begin(), text.end());
}

class blobstore_Fs : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so the pattern must be a writable array, and it
        // names the directory only after the call succeeds.
        char pattern[] = "/tmp/blobstore_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // ProcessWideStoreAndBlobState starts by expecting no store, so one installed by another
        // test in the same process must not survive it.
        bs::set_store(nullptr);
        fs::remove_all(dir_);
    }
    // The defaults (1 MiB a blob, 4 MiB in total, 100 blobs) leave ample room for tests that are
    // not about limits. Each call passes a new Index, so two stores made in one test share only
    // the directory.
    bs::FsBlobStore make(std::uint64_t max_blob = 1 << 20, std::uint64_t max_total = 1 << 22,
                         std::size_t max_blobs = 100) {
        return bs::FsBlobStore(dir_ / "blobs", max_blob, max_total, max_blobs, 1000,
                               std::make_shared<bs::Index>());
    }
    std::size_t files_under_root() {
        std::size_t n = 0;
        // The recursive iterator would throw on a missing directory, so a root that does not exist
        // yet counts as zero files.
        if (!fs::exists(dir_ / "blobs")) return 0;
        for (auto& entry : fs::recursive_directory_iterator(dir_ / "blobs"))
            n += entry.is_regular_file();
        return n;
    }
    fs::path dir_;
};

TEST_F(blobstore_Fs, PutReturnsTheSha256KeyAndGetGivesTheBytesBack) {
    auto store = make();
    auto key = store.put(bytes_of("abc"));
    ASSERT_TRUE(key.ok()) << key.message();
    // The well-known SHA-256 digest of "abc", written out so that the check does not depend on the
    // store's own hashing.
    EXPECT_EQ(*key, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(store.has(*key));
    EXPECT_EQ(store.get(*key), bytes_of("abc"));

    // Storing the same content again changes nothing.
    auto again = store.put(bytes_of("abc"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *key);
    EXPECT_EQ(files_under_root(), 1u);

    // A second store over the same root sees the blob.
    auto other = make();
    EXPECT_EQ(other.get(*key), bytes_of("abc"));
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "blobs").c_str(), &info), 0);
    // The mask keeps only the permission bits; 0700 gives access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(blobstore_Fs, KeysThatAreNotSixtyFourLowercaseHexDigitsAreRefused) {
    auto store = make();
    auto key = *store.put(bytes_of("content"));
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    // Several rows are exactly 64 characters long, so a length check alone would let them through:
    // "../" plus 61 letters, 2 + 1 + 61 around the slash, and 10 + 1 + 53 around the nul, which
    // std::string keeps.
    const std::pair<const char*, std::string> rows[] = {
        {"empty", ""},
        {"63 digits", key.substr(0, 63)},
        {"65 digits", key + "0"},
        {"uppercase", upper},
        {"path traversal", "../../../../../../../../etc/passwd"},
        {"traversal padded to 64", std::string("../") + std::string(61, 'a')},
        {"slash inside", key.substr(0, 2) + "/" + key.substr(3)},
        {"nul inside", std::string(key.substr(0, 10)) + std::string(1, '\0') + key.substr(11)},
    };
    for (const auto& [name, bad] : rows) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(bs::is_valid_key(bad));
        EXPECT_FALSE(store.has(bad));
        EXPECT_EQ(store.get(bad), std::nullopt);
        // This content is already stored under its right key, so the message has to blame the key
        // and not a hash mismatch.
        auto checked = store.put_checked(bad, bytes_of("content"));
        ASSERT_FALSE(checked.ok());
        EXPECT_NE(checked.message().find("invalid blob key"), std::string::npos);
    }
    EXPECT_TRUE(bs::is_valid_key(key));
    EXPECT_EQ(files_under_root(), 1u);
}

TEST_F(blobstore_Fs, PutCheckedRefusesContentWhoseHashIsNotItsKey) {
    auto store = make();
    // key_for computes the key without a store, so nothing is on disk before the refused put.
    std::string key_of_a = bs::key_for(bytes_of("a"));
    auto refused = store.put_checked(key_of_a, bytes_of("b"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.message().find("does not match"), std::string::npos);
    EXPECT_FALSE(store.has(key_of_a));
    EXPECT_EQ(files_under_root(), 0u);

    // The earlier refusal must not block the same key once the right content arrives.
    ASSERT_TRUE(store.put_checked(key_of_a, bytes_of("a")).ok());
    EXPECT_EQ(store.get(key_of_a), bytes_of("a"));
}

TEST_F(blobstore_Fs, LimitsOnBlobSizeTotalSizeAndCountRefuseWithoutStoring) {
    struct Row {
        const char* name;
        std::uint64_t max_blob, max_total;
        std::size_t max_blobs;
        std::vector<std::string> stored_first;
        std::string refused;
        const char* message_part;
    };
    // Each row fills the store up to one limit and then crosses it. In "total size", 5 + 5 bytes
    // use up max_total, so a single byte is refused with only 2 of 10 blobs present; in "blob
    // count", 2 of 2 blobs are taken while 98 bytes remain.
    const Row rows[] = {
        {"blob larger than the blob limit", 4, 100, 10, {}, "12345", "exceeds the limit of 4"},
        {"blob exactly at the blob limit passes", 5, 100, 10, {"12345"}, "123456", "exceeds"},
        {"total size", 10, 10, 10, {"aaaaa", "bbbbb"}, "c", "full (10 bytes)"},
        {"blob count", 10, 100, 2, {"a", "b"}, "c", "full (2 blobs)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one directory, so blobs from the previous row would otherwise count
        // towards this row's limits and file count.
        fs::remove_all(dir_ / "blobs");
        auto store = make(row.max_blob, row.max_total, row.max_blobs);
        for (const auto& text : row.stored_first) ASSERT_TRUE(store.put(bytes_of(text)).ok());
        auto result = store.put(bytes_of(row.refused));
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.message().find(row.message_part), std::string::npos) << result.message();
        EXPECT_FALSE(store.has(bs::key_for(bytes_of(row.refused))));
        EXPECT_EQ(files_under_root(), row.stored_first.size());
    }
}

TEST_F(blobstore_Fs, EvictionRemovesOnlyUnreferencedBlobsAndFreesTheirRoom) {
    // The two 5-byte blobs fill the 10-byte total, so "x" is refused until eviction frees the room
    // of "drop!".
    auto store = make(10, 10, 10);
    auto keep = *store.put(bytes_of("keep!"));
    auto drop = *store.put(bytes_of("drop!"));
    EXPECT_FALSE(store.put(bytes_of("x")).ok());
    auto removed = store.evict_unreferenced({keep});
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(*removed, 1u);
    EXPECT_TRUE(store.has(keep));
    EXPECT_FALSE(store.has(drop));
    EXPECT_TRUE(store.put(bytes_of("x")).ok());
}

TEST_F(blobstore_Fs, DamagedContentIsNotHandedOut) {
    auto store = make();
    auto key = *store.put(bytes_of("original"));
    {
        // A blob lies under a directory named by the first two digits of its key. "tampered" has
        // the same 8 bytes of length as "original", so comparing sizes would not reveal the
        // change.
        std::FILE* f = std::fopen((dir_ / "blobs" / key.substr(0, 2) / key).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("tampered", f);
        std::fclose(f);
    }
    EXPECT_EQ(store.get(key), std::nullopt);
}

TEST_F(blobstore_Fs, ParallelPutsFromManyThreadsAllLand) {
    auto store = std::make_shared<bs::FsBlobStore>(make());
    bs::set_store(store);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own eight slots, so no lock
    // is needed.
    std::vector<std::string> keys(64);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                int n = t * 8 + i;
                // Each content is put twice by different threads: n = 5 in thread 0 and n = 37 in
                // thread 4 both store "blob 5", so equal keys can collide in time.
                auto key = bs::put(bytes_of("blob " + std::to_string(n % 32)));
                // A failed ASSERT returns from the lambda only, ending this thread's work and
                // leaving its remaining keys empty.
                ASSERT_TRUE(key.ok()) << key.message();
                keys[static_cast<std::size_t>(n)] = *key;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(bs::get(keys[static_cast<std::size_t>(n)]),
                  bytes_of("blob " + std::to_string(n % 32)));
    }
    // 32 distinct blobs and no temporary files left over.
    EXPECT_EQ(files_under_root(), 32u);
}

TEST_F(blobstore_Fs, ProcessWideStoreAndBlobState) {
    std::string key = bs::key_for(bytes_of("picture"));
    EXPECT_EQ(bs::state(key), bs::BlobState::Missing);
    EXPECT_FALSE(bs::put(bytes_of("picture")).ok());  // nothing installed

    bs::set_store(std::make_shared<bs::FsBlobStore>(make()));
    EXPECT_EQ(bs::state(key), bs::BlobState::Missing);
    // A malformed key is reported as Missing, just like a valid key with no blob.
    EXPECT_EQ(bs::state("not a key"), bs::BlobState::Missing);
    ASSERT_TRUE(bs::put_checked(key, bytes_of("picture")).ok());
    EXPECT_EQ(bs::state(key), bs::BlobState::Present);
    EXPECT_TRUE(bs::has(key));
    EXPECT_EQ(bs::get(key), bytes_of("picture"));
}

TEST_F(blobstore_Fs, AStoreWithoutARootFailsEveryCall) {
    // Construction with an empty root and a null index must succeed; the failure shows up later,
    // in the result of put.
    bs::FsBlobStore store({}, 100, 100, 10, 10, nullptr);
    auto key = store.put(bytes_of("a"));
    ASSERT_FALSE(key.ok());
    EXPECT_NE(key.message().find("no blob directory"), std::string::npos);
    EXPECT_FALSE(store.has(bs::key_for(bytes_of("a"))));
}

TEST_F(blobstore_Fs, DefaultRootLiesUnderTheDataDirectory) {
    // Setting the variable makes the expected path independent of the environment the tests run
    // in.
    test_support::ScopedEnv data_home("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(bs::FsBlobStore::default_root(), fs::path("/srv/data/vesk/blobs"));
}

}  // namespace
