#pragma once
// The keys of one map object in ascending byte order. Most maps hold a handful of keys: those
// live in a sorted vector (one binary search over contiguous memory); a map that grows past
// kFlatMax moves to a tree so that adding a key stays O(log n).

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::detail {

template <typename V>
class KeyMap {
public:
    V* find(std::string_view k) {
        if (big_) {
            auto it = big_->find(k);
            return it == big_->end() ? nullptr : &it->second;
        }
        if (flat_.size() <= 12) {
            // A short scan that mostly compares lengths beats a binary search of memcmp calls.
            for (auto& e : flat_)
                if (e.first.size() == k.size() && (k.empty() || e.first[0] == k[0]) &&
                    std::memcmp(e.first.data(), k.data(), k.size()) == 0)
                    return &e.second;
            return nullptr;
        }
        auto it = lower(k);
        return it != flat_.end() && it->first == k ? &it->second : nullptr;
    }
    const V* find(std::string_view k) const { return const_cast<KeyMap*>(this)->find(k); }

    // The value under k, made empty when absent.
    V& get_or_add(std::string_view k) {
        if (!big_ && flat_.size() >= kFlatMax) {
            big_ = std::make_unique<std::map<std::string, V, std::less<>>>(std::make_move_iterator(flat_.begin()),
                                                                           std::make_move_iterator(flat_.end()));
            flat_.clear();
            flat_.shrink_to_fit();
        }
        if (big_) return big_->try_emplace(std::string(k)).first->second;
        auto it = lower(k);
        if (it != flat_.end() && it->first == k) return it->second;
        if (flat_.size() == flat_.capacity()) {
            // Grow in small steps: a few hundred thousand small maps add up.
            auto at = it - flat_.begin();
            flat_.reserve(flat_.size() + 2 + flat_.size() / 4);
            it = flat_.begin() + at;
        }
        return flat_.emplace(it, std::string(k), V{})->second;
    }

    void erase(std::string_view k) {
        if (big_) {
            if (auto it = big_->find(k); it != big_->end()) big_->erase(it);
            return;
        }
        auto it = lower(k);
        if (it != flat_.end() && it->first == k) flat_.erase(it);
    }

    std::size_t size() const { return big_ ? big_->size() : flat_.size(); }

    template <typename F>
    void for_each(F&& f) const {
        if (big_)
            for (auto& [k, v] : *big_) f(k, v);
        else
            for (auto& [k, v] : flat_) f(k, v);
    }

private:
    static constexpr std::size_t kFlatMax = 32;
    using Flat = std::vector<std::pair<std::string, V>>;
    typename Flat::iterator lower(std::string_view k) {
        return std::lower_bound(flat_.begin(), flat_.end(), k,
                                [](const auto& e, std::string_view key) { return std::string_view(e.first) < key; });
    }

    Flat flat_;
    std::unique_ptr<std::map<std::string, V, std::less<>>> big_;
};

}  // namespace crdt::detail
