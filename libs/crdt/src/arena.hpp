#pragma once
// Append-only storage for the history's many small arrays (change bytes, dependency lists):
// one allocation per block instead of one per array, and no growth slack per array. What it
// hands out stays where it is until the arena goes.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace crdt::detail {

template <typename T, std::size_t kBlock>
class Arena {
  public:
    std::span<const T> add(std::span<const T> items) {
        if (items.empty()) return {};
        T* at;
        if (items.size() > kBlock / 8) {
            // Large arrays get a block of their own; the open block keeps its room.
            blocks_.push_back(std::make_unique_for_overwrite<T[]>(items.size()));
            at = blocks_.back().get();
        } else {
            if (items.size() > room_) {
                blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlock));
                next_ = blocks_.back().get();
                room_ = kBlock;
            }
            at = next_;
            next_ += items.size();
            room_ -= items.size();
        }
        std::copy(items.begin(), items.end(), at);
        return {at, items.size()};
    }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    T* next_ = nullptr;
    std::size_t room_ = 0;
};

}  // namespace crdt::detail
