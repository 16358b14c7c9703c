/*
 * Holds the one store shared by the whole process and forwards the free functions to it. Each call
 * takes its own reference to the store under the lock and then works without the lock, so slow
 * disk access does not block other callers. Puts also mark their key while they run and count
 * their successes, which state and blobs_stored report.
 */
#include <atomic>
#include <map>

#include "vesk/blobstore.hpp"

namespace vesk::blobstore {
namespace {

// The lock guards both the store pointer and the map of running puts.
struct ProcessStore {
    std::mutex lock;
    std::shared_ptr<BlobStore> store;
    std::map<std::string, int> writing;  // keys with a put under way, for state()
};

ProcessStore& process() {
    static ProcessStore instance;
    return instance;
}

// Marks a key as being written for the lifetime of the guard.
class Writing {
  public:
    explicit Writing(std::string key) : key_(std::move(key)) {
        std::lock_guard guard(process().lock);
        ++process().writing[key_];
    }
    // The count matters when two threads put the same content: the first to finish takes it from 2
    // to 1, and the key stays pending until the second is done.
    ~Writing() {
        std::lock_guard guard(process().lock);
        auto& writing = process().writing;
        if (auto it = writing.find(key_); it != writing.end() && --it->second == 0)
            writing.erase(it);
    }
    // A copy would lower the count a second time for one increment.
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

  private:
    std::string key_;
};

}  // namespace

void set_store(std::shared_ptr<BlobStore> store) {
    std::lock_guard guard(process().lock);
    process().store = std::move(store);
}

// The returned reference keeps the store alive for its caller even if set_store replaces it
// meanwhile.
std::shared_ptr<BlobStore> current_store() {
    std::lock_guard guard(process().lock);
    return process().store;
}

std::optional<Bytes> get(std::string_view key) {
    auto store = current_store();
    if (!store) return std::nullopt;
    return store->get(key);
}

std::atomic<std::uint64_t>& stored_count() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

base::Result<std::string> put(std::span<const std::uint8_t> bytes) {
    auto store = current_store();
    if (!store) return base::error("no blob store installed");
    Writing writing(key_for(bytes));
    auto stored = store->put(bytes);
    // Counted only after the put has succeeded, and also when the content was already stored.
    if (stored.ok()) stored_count().fetch_add(1);
    return stored;
}

base::Result<void> put_checked(std::string_view key, std::span<const std::uint8_t> bytes) {
    auto store = current_store();
    if (!store) return base::error("no blob store installed");
    if (!is_valid_key(key)) return base::error("invalid blob key (want 64 lowercase hex digits)");
    Writing writing{std::string(key)};
    auto stored = store->put_checked(key, bytes);
    if (stored.ok()) stored_count().fetch_add(1);
    return stored;
}

std::uint64_t blobs_stored() {
    return stored_count().load();
}

bool has(std::string_view key) {
    auto store = current_store();
    return store && store->has(key);
}

BlobState state(std::string_view key) {
    if (!is_valid_key(key)) return BlobState::Missing;
    auto store = current_store();
    if (!store) return BlobState::Missing;
    // Presence is checked first, so a blob that is being put again still reads as present.
    if (store->has(key)) return BlobState::Present;
    std::lock_guard guard(process().lock);
    return process().writing.count(std::string(key)) != 0 ? BlobState::Pending : BlobState::Missing;
}

}  // namespace vesk::blobstore
