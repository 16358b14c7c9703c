#pragma once
// Every map key the document's small maps use, stored once: a message map names the same
// nine keys as every other message, so each of its entries holds a 4-byte key id instead of
// a string.

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace crdt::detail {

class KeyTable {
  public:
    std::optional<std::uint32_t> find(std::string_view k) const {
        // Reads ask for the same few keys over and over, present or not: a small cache of
        // answers spares the hash lookup.
        Recent* r = k.size() <= sizeof Recent::text ? &recent_[slot(k)] : nullptr;
        if (r && r->len == k.size() && std::memcmp(r->text, k.data(), k.size()) == 0) {
            if (r->id == kNone) return std::nullopt;
            return r->id;
        }
        auto it = index_.find(k);
        std::uint32_t id = it == index_.end() ? kNone : it->second;
        if (r) {
            r->len = static_cast<std::uint8_t>(k.size());
            if (!k.empty()) std::memcpy(r->text, k.data(), k.size());
            r->id = id;
        }
        if (id == kNone) return std::nullopt;
        return id;
    }
    std::uint32_t intern(std::string_view k) {
        if (auto id = find(k)) return *id;
        auto id = static_cast<std::uint32_t>(names_.size());
        names_.emplace_back(k);  // a deque: the views the index holds stay valid
        prefixes_.push_back(prefix(k));
        index_.emplace(names_.back(), id);
        if (k.size() <= sizeof Recent::text) recent_[slot(k)].len = kUnused;  // it said "absent"
        return id;
    }
    const std::string& name(std::uint32_t id) const { return names_[id]; }
    // Whether the key `id` sorts before k, whose prefix() is k_prefix, in byte order: most
    // keys differ in their first eight bytes, which compare as one number.
    bool less(std::uint32_t id, std::string_view k, std::uint64_t k_prefix) const {
        std::uint64_t a = prefixes_[id];
        if (a != k_prefix) return a < k_prefix;
        return std::string_view(names_[id]) < k;
    }
    // The first eight bytes, big-endian, zero-padded: ordered as the bytes are.
    static std::uint64_t prefix(std::string_view k) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < 8; ++i)
            v = (v << 8) | (i < k.size() ? static_cast<unsigned char>(k[i]) : 0u);
        return v;
    }

  private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    static constexpr std::uint8_t kUnused = 0xff;
    struct Recent {
        char text[27];
        std::uint8_t len = kUnused;
        std::uint32_t id = kNone;  // kNone: the key is not in the table
    };
    static std::size_t slot(std::string_view k) {
        std::uint32_t h = static_cast<std::uint32_t>(k.size());
        if (!k.empty())
            h = h * 0x9e3779b1u + static_cast<unsigned char>(k[0]) * 0x85ebca6bu +
                static_cast<unsigned char>(k[k.size() / 2]) * 0xc2b2ae35u +
                static_cast<unsigned char>(k.back());
        return (h * 0x9e3779b1u) >> 24;  // 256 slots
    }
    std::deque<std::string> names_;
    std::vector<std::uint64_t> prefixes_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    mutable Recent recent_[256];
};

}  // namespace crdt::detail
