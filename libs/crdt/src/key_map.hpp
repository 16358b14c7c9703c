#pragma once
// The keys of one map object in ascending byte order. Most maps hold a handful of keys: those
// live in one block of key ids (4 bytes each, scanned to find a key) followed by the values,
// sorted by the keys' bytes; a map that grows past kFlatMax moves to a tree of its own strings
// so that adding a key stays O(log n) and one-off keys do not fill the key table. The map itself
// is 16 bytes: a document of 100,000 messages holds a few hundred thousand of them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "key_table.hpp"

namespace crdt::detail {

template <typename V>
class KeyMap {
  public:
    KeyMap() = default;
    KeyMap(const KeyMap&) = delete;
    KeyMap& operator=(const KeyMap&) = delete;
    KeyMap(KeyMap&& o) noexcept : p_(o.p_), size_(o.size_), cap_(o.cap_) { o.forget(); }
    KeyMap& operator=(KeyMap&& o) noexcept {
        if (this != &o) {
            clear();
            p_ = o.p_, size_ = o.size_, cap_ = o.cap_;
            o.forget();
        }
        return *this;
    }
    ~KeyMap() { clear(); }

    V* find(const KeyTable& keys, std::string_view k) {
        if (big()) {
            auto it = p_.tree->find(k);
            return it == p_.tree->end() ? nullptr : &it->second;
        }
        if (size_ == 0) return nullptr;
        auto id = keys.find(k);
        if (!id) return nullptr;
        const std::uint32_t* ids = key_ids();
        for (std::uint32_t i = 0; i < size_; ++i)
            if (ids[i] == *id) return &values()[i];
        return nullptr;
    }
    const V* find(const KeyTable& keys, std::string_view k) const {
        return const_cast<KeyMap*>(this)->find(keys, k);
    }

    // The value under k, made empty when absent.
    V& get_or_add(KeyTable& keys, std::string_view k) {
        if (V* v = find(keys, k)) return *v;
        return add_absent(keys, k);
    }

    // An empty value under k, which must be absent.
    V& add_absent(KeyTable& keys, std::string_view k) {
        if (!big() && size_ >= kFlatMax) {
            auto tree = new Tree();
            for (std::uint32_t i = 0; i < size_; ++i)
                tree->emplace(keys.name(key_ids()[i]), std::move(values()[i]));
            clear();
            p_.tree = tree;
            cap_ = kBig;
        }
        if (big()) return p_.tree->try_emplace(std::string(k)).first->second;
        std::uint32_t id = keys.intern(k);
        std::uint64_t k_prefix = KeyTable::prefix(k);
        const std::uint32_t* at = std::lower_bound(
            key_ids(), key_ids() + size_, k,
            [&](std::uint32_t e, std::string_view key) { return keys.less(e, key, k_prefix); });
        auto pos = static_cast<std::uint32_t>(at - key_ids());
        if (size_ == cap_) {
            // Grow in small steps that land on the sizes maps usually have (2, 4, 6, 9, 13...):
            // a few hundred thousand small maps add up.
            std::uint32_t cap = size_ < 4 ? size_ + 2 : size_ + size_ / 2;
            char* grown = static_cast<char*>(::operator new(block_size(cap)));
            auto* ids = reinterpret_cast<std::uint32_t*>(grown);
            auto* vals = reinterpret_cast<V*>(grown + values_offset(cap));
            for (std::uint32_t i = 0; i < size_; ++i) {
                std::uint32_t to = i < pos ? i : i + 1;
                ids[to] = key_ids()[i];
                new (&vals[to]) V(std::move(values()[i]));
                values()[i].~V();
            }
            ::operator delete(p_.block);
            p_.block = grown;
            cap_ = cap;
        } else {
            std::uint32_t* ids = key_ids();
            V* vals = values();
            for (std::uint32_t i = size_; i > pos; --i) {
                ids[i] = ids[i - 1];
                new (&vals[i]) V(std::move(vals[i - 1]));
                vals[i - 1].~V();
            }
        }
        key_ids()[pos] = id;
        new (&values()[pos]) V{};
        ++size_;
        return values()[pos];
    }

    void erase(const KeyTable& keys, std::string_view k) {
        if (big()) {
            if (auto it = p_.tree->find(k); it != p_.tree->end()) p_.tree->erase(it);
            return;
        }
        auto id = keys.find(k);
        if (!id) return;
        std::uint32_t* ids = key_ids();
        V* vals = values();
        for (std::uint32_t i = 0; i < size_; ++i)
            if (ids[i] == *id) {
                for (std::uint32_t j = i; j + 1 < size_; ++j) {
                    ids[j] = ids[j + 1];
                    vals[j] = std::move(vals[j + 1]);
                }
                vals[--size_].~V();
                return;
            }
    }

    std::size_t size() const { return big() ? p_.tree->size() : size_; }

    template <typename F>
    void for_each(const KeyTable& keys, F&& f) const {
        if (big())
            for (auto& [k, v] : *p_.tree) f(k, v);
        else
            for (std::uint32_t i = 0; i < size_; ++i) f(keys.name(key_ids()[i]), values()[i]);
    }

  private:
    static constexpr std::uint32_t kFlatMax = 32;
    static constexpr std::uint32_t kBig = 0xffffffffu;  // cap_: the keys are in the tree
    using Tree = std::map<std::string, V, std::less<>>;
    bool big() const { return cap_ == kBig; }
    // The block: cap key ids, then (aligned for them) cap values.
    static std::size_t values_offset(std::uint32_t cap) {
        std::size_t a = alignof(V);
        return (sizeof(std::uint32_t) * cap + a - 1) / a * a;
    }
    static std::size_t block_size(std::uint32_t cap) {
        return values_offset(cap) + sizeof(V) * cap;
    }
    std::uint32_t* key_ids() const { return reinterpret_cast<std::uint32_t*>(p_.block); }
    V* values() const { return reinterpret_cast<V*>(p_.block + values_offset(cap_)); }
    void forget() {
        p_.block = nullptr;
        size_ = cap_ = 0;
    }
    void clear() {
        if (big()) {
            delete p_.tree;
        } else if (p_.block) {
            for (std::uint32_t i = 0; i < size_; ++i) values()[i].~V();
            ::operator delete(p_.block);
        }
        forget();
    }

    union {
        char* block;
        Tree* tree;
    } p_{nullptr};
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

}  // namespace crdt::detail
