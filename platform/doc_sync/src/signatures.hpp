#pragma once
// Who signed each change of the document: an append-only file of 128-byte records (change hash,
// author key, signature) beside the document, synced before the document so that a change is
// never stored without its signature.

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
    void add(const crdt::ChangeHash& hash, const Signed& s);  // pending until flush
    base::Result<void> flush();
    // Replaces every record (a joiner takes the inviter's).
    base::Result<void> replace(std::unordered_map<crdt::ChangeHash, Signed, HashOf> all);
    const std::unordered_map<crdt::ChangeHash, Signed, HashOf>& all() const { return by_hash_; }

  private:
    std::filesystem::path path_;
    std::unordered_map<crdt::ChangeHash, Signed, HashOf> by_hash_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace doc_sync
