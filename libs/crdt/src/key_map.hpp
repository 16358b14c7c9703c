#pragma once
// The keys of one map object in ascending byte order. Most maps hold a handful of keys: those
// live in an array of (key id, value) sorted by the keys' bytes, found by a scan over 4-byte
// ids; a map that grows past kFlatMax moves to a tree of its own strings so that adding a key
// stays O(log n) and one-off keys do not fill the key table. The map itself is 16 bytes: a
// document of 100,000 messages holds a few hundred thousand of them.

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
        for (Entry* e = p_.flat; e != p_.flat + size_; ++e)
            if (e->key == *id) return &e->value;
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
            for (Entry* e = p_.flat; e != p_.flat + size_; ++e)
                tree->emplace(keys.name(e->key), std::move(e->value));
            clear();
            p_.tree = tree;
            cap_ = kBig;
        }
        if (big()) return p_.tree->try_emplace(std::string(k)).first->second;
        std::uint32_t id = keys.intern(k);
        std::uint64_t k_prefix = KeyTable::prefix(k);
        Entry* at = std::lower_bound(
            p_.flat, p_.flat + size_, k,
            [&](const Entry& e, std::string_view key) { return keys.less(e.key, key, k_prefix); });
        auto pos = static_cast<std::uint32_t>(at - p_.flat);
        if (size_ == cap_) {
            // Grow in small steps that land on the sizes maps usually have (2, 4, 6, 9, 13...):
            // a few hundred thousand small maps add up.
            std::uint32_t cap = size_ < 4 ? size_ + 2 : size_ + size_ / 2;
            Entry* grown = static_cast<Entry*>(::operator new(sizeof(Entry) * cap));
            for (std::uint32_t i = 0; i < size_; ++i) {
                new (&grown[i < pos ? i : i + 1]) Entry(std::move(p_.flat[i]));
                p_.flat[i].~Entry();
            }
            ::operator delete(p_.flat);
            p_.flat = grown;
            cap_ = cap;
        } else {
            for (std::uint32_t i = size_; i > pos; --i) {
                new (&p_.flat[i]) Entry(std::move(p_.flat[i - 1]));
                p_.flat[i - 1].~Entry();
            }
        }
        new (&p_.flat[pos]) Entry{id, V{}};
        ++size_;
        return p_.flat[pos].value;
    }

    void erase(const KeyTable& keys, std::string_view k) {
        if (big()) {
            if (auto it = p_.tree->find(k); it != p_.tree->end()) p_.tree->erase(it);
            return;
        }
        auto id = keys.find(k);
        if (!id) return;
        for (std::uint32_t i = 0; i < size_; ++i)
            if (p_.flat[i].key == *id) {
                for (std::uint32_t j = i; j + 1 < size_; ++j)
                    p_.flat[j] = std::move(p_.flat[j + 1]);
                p_.flat[--size_].~Entry();
                return;
            }
    }

    std::size_t size() const { return big() ? p_.tree->size() : size_; }

    template <typename F>
    void for_each(const KeyTable& keys, F&& f) const {
        if (big())
            for (auto& [k, v] : *p_.tree) f(k, v);
        else
            for (const Entry* e = p_.flat; e != p_.flat + size_; ++e)
                f(keys.name(e->key), e->value);
    }

  private:
    static constexpr std::uint32_t kFlatMax = 32;
    static constexpr std::uint32_t kBig = 0xffffffffu;  // cap_: the keys are in the tree
    struct Entry {
        std::uint32_t key;
        V value;
    };
    using Tree = std::map<std::string, V, std::less<>>;
    bool big() const { return cap_ == kBig; }
    void forget() {
        p_.flat = nullptr;
        size_ = cap_ = 0;
    }
    void clear() {
        if (big()) {
            delete p_.tree;
        } else if (p_.flat) {
            for (std::uint32_t i = 0; i < size_; ++i) p_.flat[i].~Entry();
            ::operator delete(p_.flat);
        }
        forget();
    }

    union {
        Entry* flat;
        Tree* tree;
    } p_{nullptr};
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 0;
};

}  // namespace crdt::detail
