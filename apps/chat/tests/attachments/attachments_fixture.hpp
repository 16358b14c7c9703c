#pragma once
// A temporary attachment folder (PELK_CHAT_ATTACH_DIR) and a temporary process-wide blob store,
// both gone after each test.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vesk/blobstore.hpp"

namespace attachments_test {

namespace fs = std::filesystem;

class TempFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "attachments-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = fs::canonical(pattern);
        folder_ = base_ / "workspace";
        outside_ = base_ / "outside";
        fs::create_directories(folder_);
        fs::create_directories(outside_);
        ::setenv("PELK_CHAT_ATTACH_DIR", folder_.c_str(), 1);
        store_ = std::make_shared<vesk::blobstore::FsBlobStore>(
            base_ / "blobs", 32ull << 20, 256ull << 20, 8192, 16384,
            std::make_shared<vesk::blobstore::Index>());
        vesk::blobstore::set_store(store_);
    }
    void TearDown() override {
        vesk::blobstore::set_store(nullptr);
        ::unsetenv("PELK_CHAT_ATTACH_DIR");
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    static void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static void write(const fs::path& path, const std::string& text) {
        write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // A file of the size without writing its bytes (it reads as zeros).
    static void sized(const fs::path& path, std::uintmax_t size) {
        std::ofstream(path).close();
        fs::resize_file(path, size);
    }

    fs::path base_;
    fs::path folder_;
    fs::path outside_;
    std::shared_ptr<vesk::blobstore::FsBlobStore> store_;
};

// Waits (bounded) until the condition holds; answers whether it did. The bound only keeps a
// broken job from hanging the run.
template <typename Condition>
bool eventually(Condition condition) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace attachments_test
