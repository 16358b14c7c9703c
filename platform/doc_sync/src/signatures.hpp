#pragma once
// Who signed each change of the document: an append-only file of 128-byte records (change hash,
// author key, signature) beside the document. A received change's signature is synced before
// the document so that such a change is never stored without it; this device's own signatures
// are written but not synced, since a crash that loses them loses nothing: every change found
// unsigned at start is this device's and is signed again, to the same bytes.

#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "base/result.hpp"
#include "wire.hpp"

namespace doc_sync {

struct Signed {
    wire::Key author{};
    wire::Sig signature{};
};

struct HashOf {
    std::size_t operator()(const crdt::ChangeHash& h) const {
        std::size_t v;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};

class SignatureStore {
  public:
    // Reads the file (a torn last record is dropped); an empty path keeps them in memory.
    static base::Result<SignatureStore> open(std::filesystem::path path);
    const Signed* find(const crdt::ChangeHash& hash) const;
    std::size_t size() const { return by_hash_.size(); }
    // Whether a flush must sync a pending signature, or may leave it to the system's writeback.
    enum class Keep { Synced, Rederivable };
    // Pending until flush.
    void add(const crdt::ChangeHash& hash, const Signed& s, Keep keep = Keep::Synced);
    base::Result<void> flush();
    // Replaces every record (a joiner takes the inviter's).
    base::Result<void> replace(std::unordered_map<crdt::ChangeHash, Signed, HashOf> all);
    const std::unordered_map<crdt::ChangeHash, Signed, HashOf>& all() const { return by_hash_; }

  private:
    std::filesystem::path path_;
    std::unordered_map<crdt::ChangeHash, Signed, HashOf> by_hash_;
    std::vector<std::uint8_t> pending_;
    bool pending_synced_ = false;  // a pending signature cannot be made again
    bool name_unsynced_ = false;   // the file was made by a flush that synced nothing
};

}  // namespace doc_sync
