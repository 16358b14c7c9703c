/*
 * Keeps the lists of published kinds and subscriptions, and runs the in-memory queue that hands
 * sent frames back in order.
 */
#include "media/sim_media_transport.hpp"

#include <algorithm>

namespace media {

// Publishing a kind twice leaves one entry, so a single unpublish is enough to remove it.
void MediaBookkeeping::publish(MediaKind kind) {
    if (std::find(published.begin(), published.end(), kind) == published.end())
        published.push_back(kind);
}

void MediaBookkeeping::unpublish(MediaKind kind) {
    std::erase(published, kind);
}

void MediaBookkeeping::subscribe(const std::string& user_id, MediaKind kind) {
    auto pair = std::make_pair(user_id, kind);
    if (std::find(subscriptions.begin(), subscriptions.end(), pair) == subscriptions.end())
        subscriptions.push_back(std::move(pair));
}

std::unique_ptr<MediaTransport> SimMediaTransport::new_boxed() {
    return std::make_unique<SimMediaTransport>();
}

bool SimMediaTransport::send(MediaFrame frame) {
    // A full queue refuses the new frame and keeps the older ones; a frame counts only once drain
    // has removed it.
    if (!MediaFrame::is_valid(frame) || queue_.size() >= QUEUE_LIMIT) return false;
    queue_.push_back(std::move(frame));
    return true;
}

std::vector<ReceivedFrame> SimMediaTransport::drain(size_t max) {
    size_t n = std::min({queue_.size(), max, DRAIN_LIMIT});
    std::vector<ReceivedFrame> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Looped-back frames carry no sender endpoint id.
        out.push_back({std::move(queue_.front()), std::nullopt});
        queue_.pop_front();
    }
    return out;
}

}  // namespace media
