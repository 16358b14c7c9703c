#pragma once
// A bounded many-producer queue: background work pushes results by value, the consuming thread
// pops them without waiting. Both ends may be copied; the queue lives while any copy does.
// `on_push` runs after each accepted value (the UI passes its loop's waker, so a sleeping loop
// runs its next turn at once); it must be safe from any thread.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <typename T>
class BoundedQueue {
  public:
    explicit BoundedQueue(std::size_t capacity, void (*on_push)() = nullptr)
        : shared_(std::make_shared<Shared>()) {
        shared_->capacity = capacity;
        shared_->on_push = on_push;
    }

    // False when the queue is full: the value is dropped.
    bool try_send(T value) const {
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->queue.size() >= shared_->capacity) return false;
            shared_->queue.push_back(std::move(value));
        }
        if (shared_->on_push) shared_->on_push();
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
        void (*on_push)() = nullptr;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace base
