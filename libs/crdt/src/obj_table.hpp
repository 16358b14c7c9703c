#pragma once
// The document's objects by id: an open-addressing hash index over a deque, so that a lookup
// probes a flat array of 4-byte slots and an object never moves once made.

#include <cstdint>
#include <deque>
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
            if (counters_[s - 1] == id.counter && actors_[s - 1] == id.actor) return &items_[s - 1];
        }
    }
    const T* find(ObjId id) const { return const_cast<ObjTable*>(this)->find(id); }
    // Where an object sits: its place stays the same for as long as it exists.
    std::optional<std::uint32_t> place_of(ObjId id) const {
        if (slots_.empty()) return std::nullopt;
        for (std::size_t i = home(id);; i = (i + 1) & mask()) {
            std::uint32_t s = slots_[i];
            if (s == 0) return std::nullopt;
            if (counters_[s - 1] == id.counter && actors_[s - 1] == id.actor) return s - 1;
        }
    }
    T& at(std::uint32_t place) { return items_[place]; }
    ObjId id_at(std::uint32_t place) const { return id_of(place + 1); }

    // `id` must be absent.
    T& add(ObjId id, T item) {
        if ((items_.size() + 1) * 4 > slots_.size() * 3) grow();
        items_.push_back(std::move(item));
        counters_.push_back(id.counter);
        actors_.push_back(id.actor);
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
        counters_.pop_back();
        actors_.pop_back();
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
    ObjId id_of(std::uint32_t slot) const { return ObjId{counters_[slot - 1], actors_[slot - 1]}; }
    void place(ObjId id, std::uint32_t s) {
        std::size_t i = home(id);
        while (slots_[i] != 0) i = (i + 1) & mask();
        slots_[i] = s;
    }
    void grow() {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, 0);
        for (std::uint32_t s = 1; s <= items_.size(); ++s) place(id_of(s), s);
    }

    std::deque<T> items_;
    std::deque<std::uint64_t> counters_;
    std::deque<std::uint32_t> actors_;
    std::vector<std::uint32_t> slots_;
};

}  // namespace crdt::detail
