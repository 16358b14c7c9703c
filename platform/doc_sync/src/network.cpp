/*
 * Runs on the network side and turns connections into queued events for the service's turn.
 * accept_duplex admits a connection, queues its Opened event and only then returns the receiver,
 * so the session's frames and its Ended come later in the queue. The receiver cuts bytes into
 * frames under a limit that the service can raise while the stream is open. Inbox::mu guards the
 * queue, its byte count and the stranger count.
 */
#include "network.hpp"

namespace doc_sync {

bool Inbox::push(Event e) {
    std::function<void()> w;
    {
        std::lock_guard lock(mu);
        // Opened and Ended pass even when the queue is full, so the turn still learns that a
        // session ended.
        if (e.kind == Event::Kind::Frame && bytes + e.frame.size() > kMaxBytes) return false;
        bytes += e.frame.size();
        events.push_back(std::move(e));
        w = wake;
    }
    if (w) w();
    return true;
}

FrameReceiver::~FrameReceiver() {
    on_end(false);
}

bool FrameReceiver::on_data(std::span<const uint8_t> bytes) {
    reader_.set_limit(limit_->load());
    std::vector<wire::Bytes> frames;
    if (!reader_.feed(bytes, frames)) return false;
    for (auto& f : frames) {
        Event e;
        e.kind = Event::Kind::Frame;
        e.session = session_;
        e.frame = std::move(f);
        if (!inbox_->push(std::move(e))) return false;
    }
    return true;
}

void FrameReceiver::on_end(bool) {
    // Both the stream's end and the destructor come here; the flag gives back a stranger's place
    // and queues Ended just once.
    if (ended_) return;
    ended_ = true;
    if (stranger_) {
        std::lock_guard lock(inbox_->mu);
        if (inbox_->strangers > 0) --inbox_->strangers;
    }
    Event e;
    e.kind = Event::Kind::Ended;
    e.session = session_;
    inbox_->push(std::move(e));
}

std::unique_ptr<p2p::StreamReceiver> SyncHandler::accept_duplex(
    const p2p::EndpointId& remote, std::shared_ptr<p2p::OutgoingStream> reply) {
    bool stranger;
    {
        // Check and count share one lock, or two connections could both take the last place.
        std::lock_guard lock(inbox_->mu);
        stranger = !inbox_->paired.count(remote.key);
        if (stranger) {
            if (inbox_->strangers >= Inbox::kMaxStrangers) return nullptr;
            ++inbox_->strangers;
        }
    }
    std::uint64_t id = inbox_->next_session++;
    auto limit = std::make_shared<std::atomic<std::size_t>>(stranger ? wire::kMaxStrangerFrame
                                                                     : wire::kMaxPeerFrame);
    {
        std::lock_guard lock(mu_);
        std::erase_if(limits_, [](auto& entry) { return entry.second.expired(); });
        limits_[id] = limit;
    }
    Event e;
    e.kind = Event::Kind::Opened;
    e.session = id;
    e.remote = remote.key;
    e.reply = std::move(reply);
    inbox_->push(std::move(e));
    return std::make_unique<FrameReceiver>(inbox_, id, limit, stranger);
}

std::shared_ptr<std::atomic<std::size_t>> SyncHandler::limit_of(std::uint64_t session) {
    std::lock_guard lock(mu_);
    auto it = limits_.find(session);
    return it == limits_.end() ? nullptr : it->second.lock();
}

}  // namespace doc_sync
