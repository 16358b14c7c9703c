#pragma once
// The document's objects by id: an open-addressing hash index over a deque, so that a lookup
// probes a flat array of 4-byte slots and an object never moves once made.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "crdt/document.hpp"

namespace crdt::detail {

template <typename T>
class ObjTable {
  public:
    T* find(ObjId id) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            std::uint32_t s = slots_[i];
            if (s == 0) return nullptr;
            if (ids_[s - 1].is(id)) return &items_[s - 1];
        }
    }
    const T* find(ObjId id) const { return const_cast<ObjTable*>(this)->find(id); }
    // Where an object sits: its place stays the same for as long as it exists.
    std::optional<std::uint32_t> place_of(ObjId id) const {
        if (slots_.empty()) return std::nullopt;
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            std::uint32_t s = slots_[i];
            if (s == 0) return std::nullopt;
            if (ids_[s - 1].is(id)) return s - 1;
        }
    }
    T& at(std::uint32_t place) { return items_[place]; }
    ObjId id_at(std::uint32_t place) const { return id_of(place + 1); }

    // `id` must be absent.
    T& add(ObjId id, T item) {
        if ((items_.size() + 1) * 4 > slots_.size() * 3) grow();
        items_.push_back(std::move(item));
        ids_.push_back(PackedId::of(id));
        place(id, static_cast<std::uint32_t>(items_.size()));
        return items_.back();
    }

    // Removes the newest object, whose id is `id` (the undo of its creation).
    void remove_last(ObjId id) {
        std::size_t i = home(id);
        while (slots_[i] != items_.size()) i = (i + 1) & mask();
        // Backward-shift deletion keeps every probe chain unbroken.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            const std::uint32_t s = slots_[j];
            if (s == 0) break;
            std::size_t h = home(id_of(s));
            bool movable = (j > i) ? (h <= i || h > j) : (h <= i && h > j);
            if (movable) {
                slots_[i] = s;
                i = j;
            }
        }
        slots_[i] = 0;
        items_.pop_back();
        ids_.pop_back();
    }

    std::size_t size() const { return items_.size(); }

  private:
    // Objects made one after another land in neighbouring slots (their counters are close),
    // so walking a list of messages walks the index in order; actors start at scattered offsets.
    static std::uint64_t mix(ObjId id) { return id.counter + id.actor * 0x9e3779b97f4a7c15ull; }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(ObjId id) const { return static_cast<std::size_t>(mix(id)) & mask(); }
    // A slot holds an item's index + 1 (0 is empty); the ids sit beside the items, 12 bytes an
    // object, so that the index costs 4 bytes a slot.
    ObjId id_of(std::uint32_t slot) const { return ids_[slot - 1].id(); }
    void place(ObjId id, std::uint32_t s) {
        std::size_t i = home(id);
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = s;
    }
    void grow() {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
        for (std::uint32_t s = 1; s <= items_.size(); ++s) place(id_of(s), s);
    }

    // An id in 12 bytes, aligned as its parts are.
    struct PackedId {
        std::uint32_t low, high, actor;
        static PackedId of(ObjId id) {
            return {static_cast<std::uint32_t>(id.counter),
                    static_cast<std::uint32_t>(id.counter >> 32), id.actor};
        }
        ObjId id() const { return ObjId{(std::uint64_t{high} << 32) | low, actor}; }
        bool is(ObjId id) const {
            return low == static_cast<std::uint32_t>(id.counter) &&
                   high == static_cast<std::uint32_t>(id.counter >> 32) && actor == id.actor;
        }
    };
    // Blocks of a fixed power-of-two size: an index is a shift and a mask, and no block moves.
    class Ids {
      public:
        const PackedId& operator[](std::size_t i) const { return blocks_[i >> kBits][i & kMask]; }
        void push_back(PackedId v) {
            if ((size_ & kMask) == 0 && (size_ >> kBits) == blocks_.size())
                blocks_.push_back(std::make_unique_for_overwrite<PackedId[]>(kMask + 1));
            blocks_[size_ >> kBits][size_ & kMask] = v;
            ++size_;
        }
        void pop_back() { --size_; }

      private:
        static constexpr std::size_t kBits = 10, kMask = (std::size_t{1} << kBits) - 1;
        std::vector<std::unique_ptr<PackedId[]>> blocks_;
        std::size_t size_ = 0;
    };

    std::deque<T> items_;
    Ids ids_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace crdt::detail
