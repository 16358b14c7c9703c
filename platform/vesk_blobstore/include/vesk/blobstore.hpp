#pragma once
// A content-addressed store of byte blobs. A blob's key is the SHA-256 of its bytes as 64
// lowercase hexadecimal digits; any other key text is refused before a path is made from it.
// Every operation is safe to call from any thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vesk::blobstore {

using Bytes = std::vector<std::uint8_t>;

// True for exactly 64 lowercase hexadecimal digits.
bool is_valid_key(std::string_view key);
// The key of some content.
std::string key_for(std::span<const std::uint8_t> bytes);

class BlobStore {
  public:
    virtual ~BlobStore() = default;
    // The stored bytes; nothing for an invalid or unknown key or damaged content.
    virtual std::optional<Bytes> get(std::string_view key) = 0;
    // Stores the bytes and returns their key; storing known content again is a no-op.
    virtual base::Result<std::string> put(std::span<const std::uint8_t> bytes) = 0;
    // Stores the bytes under `key` after checking that the key is their hash.
    virtual base::Result<void> put_checked(std::string_view key,
                                           std::span<const std::uint8_t> bytes) = 0;
    // Removes every blob whose key is not in `referenced`; returns how many went.
    virtual base::Result<std::size_t> evict_unreferenced(
        const std::set<std::string>& referenced) = 0;
    virtual bool has(std::string_view key) = 0;
};

// What an FsBlobStore knows of its directory: the size of every blob, filled by one scan of the
// directory on first need. Shared so that stores over one root agree.
struct Index {
    std::mutex lock;
    std::map<std::string, std::uint64_t> sizes;
    std::uint64_t total_bytes = 0;
    bool scanned = false;
};

// Blobs as files <root>/<first two digits>/<key>, written atomically (temporary file, fsync,
// rename, fsync of the directory). Nothing touches the disk before the first call.
class FsBlobStore final : public BlobStore {
  public:
    // max_blob_bytes: the largest single blob accepted.
    // max_total_bytes: put refuses content that would take the store past this size.
    // max_blobs: put refuses new content once this many blobs are stored.
    // max_scan_entries: the scan that builds the index reads at most this many directory
    //   entries; a root holding more is refused rather than read without bound.
    FsBlobStore(std::filesystem::path root, std::uint64_t max_blob_bytes,
                std::uint64_t max_total_bytes, std::size_t max_blobs, std::size_t max_scan_entries,
                std::shared_ptr<Index> index);

    // <XDG data directory>/vesk/blobs; empty when no data directory is known (every call of a
    // store over an empty root then fails).
    static std::filesystem::path default_root();

    std::optional<Bytes> get(std::string_view key) override;
    base::Result<std::string> put(std::span<const std::uint8_t> bytes) override;
    base::Result<void> put_checked(std::string_view key,
                                   std::span<const std::uint8_t> bytes) override;
    base::Result<std::size_t> evict_unreferenced(const std::set<std::string>& referenced) override;
    bool has(std::string_view key) override;

    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path path_of(const std::string& key) const;
    base::Result<void> ensure_scanned();  // caller holds index_->lock
    base::Result<void> store(const std::string& key, std::span<const std::uint8_t> bytes);

    std::filesystem::path root_;
    std::uint64_t max_blob_bytes_;
    std::uint64_t max_total_bytes_;
    std::size_t max_blobs_;
    std::size_t max_scan_entries_;
    std::shared_ptr<Index> index_;
};

// Image formats that sniff recognises from their headers.
enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, WebP, Bmp };

struct Sniffed {
    ImageFormat format = ImageFormat::Unknown;
    std::uint32_t width = 0;  // 0 when not found
    std::uint32_t height = 0;
    bool operator==(const Sniffed&) const = default;
};

// The format and pixel size of an image from its header alone; Unknown with 0 x 0 otherwise.
Sniffed sniff(std::span<const std::uint8_t> bytes);

// Where a blob reference stands, for placeholders: present and readable, being written right
// now, or absent (also for anything that is not a valid key).
enum class BlobState : std::uint8_t { Present, Pending, Missing };

// The process-wide store. Until one is installed, get/has answer nothing and put fails.
void set_store(std::shared_ptr<BlobStore> store);
std::shared_ptr<BlobStore> current_store();

std::optional<Bytes> get(std::string_view key);
base::Result<std::string> put(std::span<const std::uint8_t> bytes);
base::Result<void> put_checked(std::string_view key, std::span<const std::uint8_t> bytes);
bool has(std::string_view key);
BlobState state(std::string_view key);
// How many puts through the process-wide store have succeeded; grows whenever a blob may have
// arrived, so that a reader that found a blob missing knows when to look again.
std::uint64_t blobs_stored();

}  // namespace vesk::blobstore
