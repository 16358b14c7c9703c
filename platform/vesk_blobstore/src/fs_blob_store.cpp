/*
 * Keeps blobs as files named by their hash and enforces the size and count limits. Both put and
 * put_checked end in store, which holds the index lock while it checks the limits, writes the file
 * and updates the index. The index is filled by ensure_scanned the first time a write or an
 * eviction needs it. Reads with get and has go straight to the files, without the lock or the
 * index.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.hpp"
#include "base_dirs.hpp"
#include "vesk/blobstore.hpp"

namespace vesk::blobstore {
namespace fs = std::filesystem;
namespace {

std::string errno_text() {
    return std::strerror(errno);
}

// Mode 0700 keeps the directory to its owner. EEXIST counts as success, so the call can be
// repeated before every write.
base::Result<void> make_private_dir(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return base::ok();
    return base::error("cannot create blob directory " + dir.string() + ": " + errno_text());
}

}  // namespace

// Stores given the same index share one lock and one set of totals, though each applies its own
// limits. A null index is replaced by a private one, so index_ is never null.
FsBlobStore::FsBlobStore(fs::path root, std::uint64_t max_blob_bytes, std::uint64_t max_total_bytes,
                         std::size_t max_blobs, std::size_t max_scan_entries,
                         std::shared_ptr<Index> index)
    : root_(std::move(root)),
      max_blob_bytes_(max_blob_bytes),
      max_total_bytes_(max_total_bytes),
      max_blobs_(max_blobs),
      max_scan_entries_(max_scan_entries),
      index_(index ? std::move(index) : std::make_shared<Index>()) {}

fs::path FsBlobStore::default_root() {
    auto data = base_dirs::data_dir();
    if (!data) return {};
    return *data / "vesk" / "blobs";
}

// Only ever called with a key that passed is_valid_key, so the path cannot leave the root.
fs::path FsBlobStore::path_of(const std::string& key) const {
    // A key that begins with "ab12" lives in <root>/ab/.
    return root_ / key.substr(0, 2) / key;
}

std::optional<Bytes> FsBlobStore::get(std::string_view key_text) {
    if (root_.empty() || !is_valid_key(key_text)) return std::nullopt;
    std::string key(key_text);
    // O_NOFOLLOW makes a symbolic link in place of the blob fail to open, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    int fd = ::open(path_of(key).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The checks use the open descriptor, so they concern the same file that is read below. The
    // size is tested before a buffer of that size is allocated.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_blob_bytes_) {
        ::close(fd);
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    auto got = base::read_full(fd, bytes);
    ::close(fd);
    // Content that no longer matches its key (a damaged disk, a foreign write) is not handed out.
    if (got != bytes.size() || key_for(bytes) != key) return std::nullopt;
    return bytes;
}

// lstat does not follow links, which matches get. The content is not hashed here, so a damaged
// blob can be present for has and still yield nothing from get.
bool FsBlobStore::has(std::string_view key_text) {
    if (root_.empty() || !is_valid_key(key_text)) return false;
    struct stat info {};
    return ::lstat(path_of(std::string(key_text)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

base::Result<void> FsBlobStore::ensure_scanned() {
    if (index_->scanned) return base::ok();
    if (root_.empty()) return base::error("no blob directory: no data directory is known");
    // An earlier scan may have failed halfway and left partial figures, which would otherwise be
    // counted twice.
    index_->sizes.clear();
    index_->total_bytes = 0;
    std::error_code ec;
    // A root that does not exist yet is simply an empty store; the first write creates it.
    if (!fs::exists(root_, ec)) {
        index_->scanned = true;
        return base::ok();
    }
    // A directory too large to scan is refused rather than read without end.
    std::size_t seen = 0;
    auto too_many = [&] {
        return base::error("blob directory " + root_.string() + " holds more than " +
                           std::to_string(max_scan_entries_) + " entries");
    };
    for (fs::directory_iterator shard(root_, ec), end; !ec && shard != end; shard.increment(ec)) {
        // Shards and files share this one counter: with a limit of 10, the eleventh entry of
        // either kind ends the scan.
        if (++seen > max_scan_entries_) return too_many();
        std::string prefix = shard->path().filename().string();
        if (prefix.size() != 2 || !shard->is_directory(ec)) continue;
        for (fs::directory_iterator file(shard->path(), ec); !ec && file != end;
             file.increment(ec)) {
            if (++seen > max_scan_entries_) return too_many();
            std::string name = file->path().filename().string();
            // A file in the wrong shard is skipped, because path_of would never look for it there.
            if (!is_valid_key(name) || name.compare(0, 2, prefix) != 0) continue;
            if (!file->is_regular_file(ec)) continue;
            auto size = file->file_size(ec);
            if (ec) continue;
            index_->sizes[name] = size;
            index_->total_bytes += size;
        }
    }
    if (ec)
        return base::error("cannot list blob directory " + root_.string() + ": " + ec.message());
    // Set only after the listing ends without an error, so a failed scan is tried again by the
    // next call.
    index_->scanned = true;
    return base::ok();
}

base::Result<void> FsBlobStore::store(const std::string& key, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > max_blob_bytes_) {
        return base::error("blob of " + std::to_string(bytes.size()) +
                           " bytes exceeds the limit of " + std::to_string(max_blob_bytes_) +
                           " bytes");
    }
    // Held until the end, so that no other put on this index can use up the same remaining space
    // between the check and the update.
    std::lock_guard guard(index_->lock);
    TRY(ensure_scanned());
    // Known content is accepted before the limits are tested, so it succeeds even in a full store.
    // The has call notices a file deleted behind the index, which is then written again; has takes
    // no lock, so calling it here cannot deadlock.
    if (index_->sizes.count(key) != 0 && has(key)) return base::ok();
    if (index_->sizes.size() >= max_blobs_) {
        return base::error("blob store is full (" + std::to_string(max_blobs_) + " blobs)");
    }
    // Reaching the limit exactly is allowed: with 90 of 100 bytes used, 10 more fit and 11 are
    // refused.
    if (index_->total_bytes + bytes.size() > max_total_bytes_) {
        return base::error("blob store is full (" + std::to_string(max_total_bytes_) + " bytes)");
    }
    std::error_code ec;
    // Only the parents are made here, so that the root itself gets mode 0700 below. The error is
    // ignored because the next step fails and reports it if a parent is missing.
    fs::create_directories(root_.parent_path(), ec);
    TRY(make_private_dir(root_));
    fs::path final_path = path_of(key);
    fs::path shard = final_path.parent_path();
    TRY(make_private_dir(shard));
    auto written = base::write_file_atomic(final_path, bytes);
    if (!written.ok()) return base::error("cannot write blob " + key + ": " + written.message());
    (void)base::sync_directory(shard);
    // The index changes only once the file is written. For a blob that was rewritten, emplace
    // keeps the old entry and the total does not grow twice.
    auto [slot, inserted] = index_->sizes.emplace(key, bytes.size());
    if (inserted) index_->total_bytes += bytes.size();
    (void)slot;
    return base::ok();
}

base::Result<std::string> FsBlobStore::put(std::span<const std::uint8_t> bytes) {
    std::string key = key_for(bytes);
    TRY(store(key, bytes));
    return key;
}

base::Result<void> FsBlobStore::put_checked(std::string_view key,
                                            std::span<const std::uint8_t> bytes) {
    if (!is_valid_key(key)) return base::error("invalid blob key (want 64 lowercase hex digits)");
    // Hashing comes before store, so a mismatch leaves both disk and index untouched.
    if (key_for(bytes) != key)
        return base::error("blob content does not match its key " + std::string(key));
    return store(std::string(key), bytes);
}

base::Result<std::size_t> FsBlobStore::evict_unreferenced(const std::set<std::string>& referenced) {
    std::lock_guard guard(index_->lock);
    TRY(ensure_scanned());
    std::size_t removed = 0;
    for (auto it = index_->sizes.begin(); it != index_->sizes.end();) {
        if (referenced.count(it->first) != 0) {
            ++it;
            continue;
        }
        // A file that is already gone counts as removed, which brings the index back in line. On
        // any other error the earlier removals stand and the index still matches them.
        if (::unlink(path_of(it->first).c_str()) != 0 && errno != ENOENT) {
            return base::error("cannot remove blob " + it->first + ": " + errno_text());
        }
        // The size has to be subtracted before erase destroys the entry that holds it.
        index_->total_bytes -= it->second;
        it = index_->sizes.erase(it);
        ++removed;
    }
    return removed;
}

}  // namespace vesk::blobstore
