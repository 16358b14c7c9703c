/*
 * Maps a change hash to its place in the history by linear probing, storing a position and a short
 * tag instead of the hash. Callers therefore pass `hash_of`, which turns a position back into its
 * hash, both to confirm a match and to rehash old entries when the table grows. Entries are not
 * removed one by one, so a search may stop at the first empty slot.
 */
#pragma once
// History index by change hash: open addressing over the hash's own first bytes (already
// uniformly spread), holding positions in the history, which keeps the hashes themselves.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "crdt/document.hpp"

namespace crdt::detail {

class HashIndex {
  public:
    template <typename HashOf>
    std::optional<std::uint32_t> find(const ChangeHash& h, HashOf&& hash_of) const {
        if (slots_.empty()) return std::nullopt;
        // The loop ends because add() keeps at least a quarter of the slots empty.
        for (std::size_t i = home(h);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.index == 0) return std::nullopt;
            // The tag comes from the upper half of the word and the home slot from its low bits,
            // so most mismatches in a probe run are settled without calling `hash_of`.
            if (s.tag == tag(h) && hash_of(s.index - 1) == h) return s.index - 1;
        }
    }
    // `index` must not be there yet.
    template <typename HashOf>
    void add(const ChangeHash& h, std::uint32_t index, HashOf&& hash_of) {
        // Grows beyond three quarters full: 64 slots take 48 entries, and the 49th doubles them
        // since 49 * 4 > 64 * 3. An empty table starts at 64. Sizes stay powers of two, which
        // mask() relies on.
        if ((count_ + 1) * 4 > slots_.size() * 3) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
            for (auto& s : old)
                if (s.index) place(hash_of(s.index - 1), s.index);
        }
        place(h, index + 1);
        ++count_;
    }
    template <typename HashOf>
    void reserve(std::size_t n, HashOf&& hash_of) {
        // For n = 100 this goes 64, 128, 256, because 128 * 3 is still below 400. The table never
        // shrinks.
        std::size_t want = 64;
        while (want * 3 < n * 4) want *= 2;
        if (want <= slots_.size()) return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(want, Slot{});
        for (auto& s : old)
            if (s.index) place(hash_of(s.index - 1), s.index);
    }

  private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t index = 0;  // history index + 1; 0 is empty
    };
    static std::uint64_t word(const ChangeHash& h) {
        std::uint64_t v;
        std::memcpy(&v, h.data(), 8);
        return v;
    }
    static std::uint32_t tag(const ChangeHash& h) {
        return static_cast<std::uint32_t>(word(h) >> 32);
    }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(const ChangeHash& h) const {
        return static_cast<std::size_t>(word(h)) & mask();
    }
    void place(const ChangeHash& h, std::uint32_t index1) {
        std::size_t i = home(h);
        while (slots_[i].index != 0) i = (i + 1) & mask();
        slots_[i] = Slot{tag(h), index1};
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace crdt::detail
