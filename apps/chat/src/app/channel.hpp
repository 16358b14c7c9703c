#pragma once
// A bounded many-producer channel: background work sends results by value, the UI thread
// receives them without waiting. Both ends may be copied; the queue lives while any end does.
// A sent value wakes the UI loop, which sleeps while nothing is due.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "pelk_ui/wake.hpp"

namespace app {

template <typename T>
class BoundedChannel {
  public:
    explicit BoundedChannel(std::size_t capacity) : shared_(std::make_shared<Shared>()) {
        shared_->capacity = capacity;
    }

    // False when the channel is full: the value is dropped.
    bool try_send(T value) const {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->queue.size() >= shared_->capacity) return false;
            shared_->queue.push_back(std::move(value));
        }
        pelk_ui::wake::request_wake();
        return true;
    }
    std::optional<T> try_receive() const {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.empty()) return std::nullopt;
        T value = std::move(shared_->queue.front());
        shared_->queue.pop_front();
        return value;
    }
    std::size_t size() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->queue.size();
    }
    std::size_t capacity() const { return shared_->capacity; }

  private:
    struct Shared {
        std::mutex mutex;
        std::deque<T> queue;
        std::size_t capacity = 0;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace app
