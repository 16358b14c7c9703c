/*
 * Passes received frames between threads under one mutex, capping both the number of frames and
 * the bytes waiting. offer adds at the back, take removes from the front, and they share a pending
 * flag so that a batch of arrivals causes one wake. Callbacks are copied under the lock and called
 * after its release.
 */
#include "media/incoming_queue.hpp"

namespace media {

IncomingQueue::Offer IncomingQueue::offer(ReceivedFrame frame) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mu_);
        if (closed_) return Offer::Closed;
        // take must subtract this same sum, or the total drifts.
        size_t size = frame.frame.payload.size() + frame.frame.sender.size();
        if (frames_.size() >= frame_limit_ || bytes_ + size > byte_limit_) return Offer::Full;
        bytes_ += size;
        frames_.push_back(std::move(frame));
        if (!wake_pending_ && wake_) {
            wake_pending_ = true;
            wake = wake_;
        }
    }
    // Outside the lock: the wake may take a lock of its own.
    if (wake) wake();
    return Offer::Accepted;
}

std::vector<ReceivedFrame> IncomingQueue::take(size_t max) {
    std::function<void()> wake;
    std::vector<ReceivedFrame> out;
    {
        std::lock_guard lock(mu_);
        while (!frames_.empty() && out.size() < max) {
            bytes_ -= frames_.front().frame.payload.size() + frames_.front().frame.sender.size();
            out.push_back(std::move(frames_.front()));
            frames_.pop_front();
        }
        // While the flag stays set offer is silent, so this wake must cover the rest: 100 queued
        // and 64 taken leaves 36.
        wake_pending_ = !frames_.empty() && wake_;
        if (wake_pending_) wake = wake_;
    }
    if (wake) wake();
    return out;
}

void IncomingQueue::wake_on_frame(std::function<void()> wake) {
    std::lock_guard lock(mu_);
    wake_ = std::move(wake);
    wake_pending_ = false;
}

void IncomingQueue::close() {
    std::lock_guard lock(mu_);
    // Nothing resets this, so closing is final.
    closed_ = true;
    frames_.clear();
    bytes_ = 0;
}

void IncomingQueue::admit_only(std::set<std::string> endpoint_ids) {
    std::lock_guard lock(mu_);
    admitted_ = std::move(endpoint_ids);
}

bool IncomingQueue::admits(const std::string& endpoint_id) const {
    std::lock_guard lock(mu_);
    // No set admits everyone; an empty set admits no one.
    return !admitted_ || admitted_->count(endpoint_id) > 0;
}

size_t IncomingQueue::size() const {
    std::lock_guard lock(mu_);
    return frames_.size();
}

}  // namespace media
