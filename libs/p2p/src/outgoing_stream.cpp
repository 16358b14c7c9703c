#include "p2p/outgoing_stream.hpp"

namespace p2p {

OutgoingStream::OutgoingStream(QueueLimits limits, std::function<void()> wake)
    : limits_(limits), wake_(std::move(wake)) {}

OfferResult OutgoingStream::offer(std::vector<uint8_t> bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (ended_ || close_requested_) return OfferResult::Closed;
        if (queue_.size() >= limits_.max_items || queued_bytes_ + bytes.size() > limits_.max_bytes)
            return OfferResult::Full;
        queued_bytes_ += bytes.size();
        queue_.push_back(std::move(bytes));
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
    while (!queue_.empty() && (out.empty() || taken + queue_.front().size() <= max_bytes)) {
        taken += queue_.front().size();
        queued_bytes_ -= queue_.front().size();
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
        if (taken >= max_bytes) break;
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
    if (!close_requested_) failure_ = failure.empty() ? "connection closed" : std::move(failure);
    queue_.clear();
    queued_bytes_ = 0;
    wake_ = nullptr;
}

}  // namespace p2p
