#pragma once
// The keys of one map object in ascending byte order. Most maps hold a handful of keys: those
// live in a vector of (key id, value) sorted by the keys' bytes, found by a scan over 4-byte
// ids; a map that grows past kFlatMax moves to a tree of its own strings so that adding a key
// stays O(log n) and one-off keys do not fill the key table.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "key_table.hpp"

namespace crdt::detail {

template <typename V>
class KeyMap {
public:
    V* find(const KeyTable& keys, std::string_view k) {
        if (big_) {
            auto it = big_->find(k);
            return it == big_->end() ? nullptr : &it->second;
        }
        if (flat_.empty()) return nullptr;
        auto id = keys.find(k);
        if (!id) return nullptr;
        for (auto& e : flat_)
            if (e.first == *id) return &e.second;
        return nullptr;
    }
    const V* find(const KeyTable& keys, std::string_view k) const { return const_cast<KeyMap*>(this)->find(keys, k); }

    // The value under k, made empty when absent.
    V& get_or_add(KeyTable& keys, std::string_view k) {
        if (!big_ && flat_.size() >= kFlatMax && !find(keys, k)) {
            big_ = std::make_unique<std::map<std::string, V, std::less<>>>();
            for (auto& e : flat_) big_->emplace(keys.name(e.first), std::move(e.second));
            flat_.clear();
            flat_.shrink_to_fit();
        }
        if (big_) return big_->try_emplace(std::string(k)).first->second;
        if (V* v = find(keys, k)) return *v;
        std::uint32_t id = keys.intern(k);
        auto it = std::lower_bound(flat_.begin(), flat_.end(), k,
                                   [&](const auto& e, std::string_view key) { return std::string_view(keys.name(e.first)) < key; });
        if (flat_.size() == flat_.capacity()) {
            // Grow in small steps: a few hundred thousand small maps add up.
            auto at = it - flat_.begin();
            flat_.reserve(flat_.size() + 2 + flat_.size() / 4);
            it = flat_.begin() + at;
        }
        return flat_.emplace(it, id, V{})->second;
    }

    void erase(const KeyTable& keys, std::string_view k) {
        if (big_) {
            if (auto it = big_->find(k); it != big_->end()) big_->erase(it);
            return;
        }
        auto id = keys.find(k);
        if (!id) return;
        for (auto it = flat_.begin(); it != flat_.end(); ++it)
            if (it->first == *id) {
                flat_.erase(it);
                return;
            }
    }

    std::size_t size() const { return big_ ? big_->size() : flat_.size(); }

    template <typename F>
    void for_each(const KeyTable& keys, F&& f) const {
        if (big_)
            for (auto& [k, v] : *big_) f(k, v);
        else
            for (auto& [k, v] : flat_) f(keys.name(k), v);
    }

private:
    static constexpr std::size_t kFlatMax = 32;
    std::vector<std::pair<std::uint32_t, V>> flat_;
    std::unique_ptr<std::map<std::string, V, std::less<>>> big_;
};

}  // namespace crdt::detail
