/*
 * Holds signatures in memory by change hash and mirrors them to a file of fixed-size records.
 * Opening loads that file; adding updates the map at once but only queues the record's bytes, so
 * nothing reaches the disk until a flush appends the queue. Replacing swaps the map, drops the
 * queue and rewrites the whole file. With an empty path only the map is used.
 */
#include "signatures.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.hpp"

namespace doc_sync {
namespace {

// Hash 32, author 32 and signature 64 bytes make 128. append_record writes them in this order and
// open reads them back at offsets 0, 32 and 64, so the two must change together.
constexpr std::size_t kRecord = 128;

void append_record(std::vector<std::uint8_t>& out, const crdt::ChangeHash& h, const Signed& s) {
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), s.author.begin(), s.author.end());
    out.insert(out.end(), s.signature.begin(), s.signature.end());
}

// One write may take only part of the bytes, so the loop goes on with the rest. An interrupted
// call is repeated; a zero return counts as failure, which keeps the loop from spinning.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

base::Result<SignatureStore> SignatureStore::open(std::filesystem::path path) {
    SignatureStore store;
    store.path_ = std::move(path);
    if (store.path_.empty()) return store;
    int fd = ::open(store.path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return store;
        return base::error("cannot read " + store.path_.string() + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes;
    bool read = base::read_to_end(fd, bytes);
    ::close(fd);
    if (!read) return base::error("cannot read " + store.path_.string());
    // Only whole records are read: of 300 bytes, those at 0 and 128 are taken, and the file is
    // then cut to 256.
    for (std::size_t at = 0; at + kRecord <= bytes.size(); at += kRecord) {
        crdt::ChangeHash h;
        Signed s;
        std::memcpy(h.data(), &bytes[at], 32);
        std::memcpy(s.author.data(), &bytes[at + 32], 32);
        std::memcpy(s.signature.data(), &bytes[at + 64], 64);
        store.by_hash_[h] = s;
    }
    // A torn tail is cut off so that later records line up again.
    if (bytes.size() % kRecord != 0) {
        std::filesystem::resize_file(store.path_, bytes.size() / kRecord * kRecord);
    }
    return store;
}

const Signed* SignatureStore::find(const crdt::ChangeHash& hash) const {
    auto it = by_hash_.find(hash);
    return it == by_hash_.end() ? nullptr : &it->second;
}

void SignatureStore::add(const crdt::ChangeHash& hash, const Signed& s, Keep keep) {
    // A hash already known keeps its first signature and queues no second record.
    if (!by_hash_.emplace(hash, s).second) return;
    if (path_.empty()) return;
    append_record(pending_, hash, s);
    if (keep == Keep::Synced) pending_synced_ = true;
}

base::Result<void> SignatureStore::flush() {
    if (pending_.empty()) return base::ok();
    bool created = false;
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0) return base::error("cannot write " + path_.string() + ": " + std::strerror(errno));
    bool ok = write_all(fd, pending_) && (!pending_synced_ || ::fdatasync(fd) == 0);
    // The text is taken before close, which may change errno.
    std::string why = ok ? "" : std::strerror(errno);
    ::close(fd);
    if (!ok) return base::error("cannot write " + path_.string() + ": " + why);
    // A new file's name must outlast a crash as its synced records do.
    if (created) name_unsynced_ = true;
    // If an unsynced flush created the file, this still holds at the next synced flush, when the
    // file is no longer new.
    if (pending_synced_ && name_unsynced_) {
        TRY(base::sync_directory(path_.parent_path()));
        name_unsynced_ = false;
    }
    pending_.clear();
    pending_synced_ = false;
    return base::ok();
}

base::Result<void> SignatureStore::replace(
    std::unordered_map<crdt::ChangeHash, Signed, HashOf> all) {
    by_hash_ = std::move(all);
    pending_.clear();
    if (path_.empty()) return base::ok();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(by_hash_.size() * kRecord);
    for (auto& [h, s] : by_hash_) append_record(bytes, h, s);
    TRY(base::write_file_atomic(path_, bytes));
    return base::sync_directory(path_.parent_path());
}

}  // namespace doc_sync
