/*
 * Queues outgoing buffers between the threads that offer them and the I/O code that takes them,
 * with urgent buffers ahead of normal ones. One mutex guards all state, and the wake callback
 * tells the I/O side about new data or a close. Once closed or ended, a stream accepts nothing
 * more.
 */
#include "p2p/outgoing_stream.hpp"

namespace p2p {

OutgoingStream::OutgoingStream(QueueLimits limits, std::function<void()> wake)
    : limits_(limits), wake_(std::move(wake)) {}

OfferResult OutgoingStream::offer(std::vector<uint8_t> bytes) {
    return offer(std::move(bytes), Urgency::Normal);
}

OfferResult OutgoingStream::offer(std::vector<uint8_t> bytes, Urgency urgency) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (ended_ || close_requested_) return OfferResult::Closed;
        // Both queues share one budget, and an empty buffer still uses up an item.
        if (urgent_.size() + queue_.size() >= limits_.max_items ||
            queued_bytes_ + bytes.size() > limits_.max_bytes)
            return OfferResult::Full;
        queued_bytes_ += bytes.size();
        (urgency == Urgency::Urgent ? urgent_ : queue_).push_back(std::move(bytes));
        // The callback is copied under the lock and called outside it, so it may take other locks,
        // and mark_ended can clear wake_ meanwhile.
        wake = wake_;
    }
    if (wake) wake();
    return OfferResult::Accepted;
}

void OutgoingStream::close() {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (ended_ || close_requested_) return;
        close_requested_ = true;
        urgent_.clear();
        queue_.clear();
        queued_bytes_ = 0;
        wake = wake_;
    }
    if (wake) wake();
}

bool OutgoingStream::is_closed() const {
    std::lock_guard lock(mu_);
    return ended_;
}

bool OutgoingStream::was_connected() const {
    std::lock_guard lock(mu_);
    return connected_;
}

std::string OutgoingStream::failure() const {
    std::lock_guard lock(mu_);
    return failure_;
}

std::vector<std::vector<uint8_t>> OutgoingStream::take(size_t max_bytes) {
    std::lock_guard lock(mu_);
    std::vector<std::vector<uint8_t>> out;
    size_t taken = 0;
    for (auto* queue : {&urgent_, &queue_}) {
        // The first buffer is taken even if it alone exceeds max_bytes, or it would block the
        // queue for good. With a limit of 1000 and buffers of 600 and 500, the second stays, as
        // 1100 is too much.
        while (!queue->empty() && (out.empty() || taken + queue->front().size() <= max_bytes)) {
            taken += queue->front().size();
            queued_bytes_ -= queue->front().size();
            out.push_back(std::move(queue->front()));
            queue->pop_front();
            if (taken >= max_bytes) return out;
        }
        // A normal buffer that does not fit waits, so no urgent one arrives behind it.
        if (!queue->empty()) return out;
    }
    return out;
}

bool OutgoingStream::close_requested() const {
    std::lock_guard lock(mu_);
    return close_requested_;
}

void OutgoingStream::mark_connected() {
    std::lock_guard lock(mu_);
    connected_ = true;
}

void OutgoingStream::mark_ended(std::string failure) {
    std::lock_guard lock(mu_);
    if (ended_) return;
    ended_ = true;
    // An end that follows the owner's own close() is no failure, so failure_ stays empty.
    if (!close_requested_) failure_ = failure.empty() ? "connection closed" : std::move(failure);
    urgent_.clear();
    queue_.clear();
    queued_bytes_ = 0;
    wake_ = nullptr;
}

}  // namespace p2p
