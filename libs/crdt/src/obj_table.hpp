#pragma once
// The document's objects by id: an open-addressing hash index over a deque, so that a lookup
// is one probe into a flat array and an object never moves once made.

#include <cstdint>
#include <deque>
#include <vector>

#include "crdt/document.hpp"

namespace crdt::detail {

template <typename T>
class ObjTable {
  public:
    T* find(ObjId id) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.index == 0) return nullptr;
            if (s.counter == id.counter && s.actor == id.actor) return &items_[s.index - 1];
        }
    }
    const T* find(ObjId id) const { return const_cast<ObjTable*>(this)->find(id); }

    // `id` must be absent.
    T& add(ObjId id, T item) {
        if ((items_.size() + 1) * 4 > slots_.size() * 3) grow();
        items_.push_back(std::move(item));
        place(id, static_cast<std::uint32_t>(items_.size()));
        return items_.back();
    }

    // Removes the newest object, whose id is `id` (the undo of its creation).
    void remove_last(ObjId id) {
        std::size_t i = home(id);
        while (slots_[i].index != items_.size()) i = (i + 1) & mask();
        // Backward-shift deletion keeps every probe chain unbroken.
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            const Slot s = slots_[j];
            if (s.index == 0) break;
            std::size_t h = home(ObjId{s.counter, s.actor});
            bool movable = (j > i) ? (h <= i || h > j) : (h <= i && h > j);
            if (movable) {
                slots_[i] = s;
                i = j;
            }
        }
        slots_[i] = Slot{};
        items_.pop_back();
    }

    std::size_t size() const { return items_.size(); }

  private:
    // Objects made one after another land in neighbouring slots (their counters are close),
    // so walking a list of messages walks the index in order; actors start at scattered offsets.
    static std::uint64_t mix(ObjId id) { return id.counter + id.actor * 0x9e3779b97f4a7c15ull; }
    std::size_t mask() const { return slots_.size() - 1; }
    std::size_t home(ObjId id) const { return static_cast<std::size_t>(mix(id)) & mask(); }
    // The id sits in the slot: a lookup touches the slot array and then the object only.
    // 16 bytes, packed by hand (an ObjId alone is padded to 16).
    struct Slot {
        std::uint64_t counter = 0;
        std::uint32_t actor = 0;
        std::uint32_t index = 0;  // item index + 1; 0 is empty
    };
    void place(ObjId id, std::uint32_t s) {
        std::size_t i = home(id);
        while (slots_[i].index != 0) i = (i + 1) & mask();
        slots_[i] = Slot{id.counter, id.actor, s};
    }
    // The ids live in the slots only: growing re-places the old slots.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.index) place(ObjId{s.counter, s.actor}, s.index);
    }

    std::deque<T> items_;
    std::vector<Slot> slots_;
};

}  // namespace crdt::detail
