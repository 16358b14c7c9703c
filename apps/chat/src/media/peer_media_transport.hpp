#pragma once
// Call media peer to peer: one outgoing QUIC connection per member's ticket, each with one
// stream of wire frames; incoming connections feed one shared bounded queue.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "media/incoming_queue.hpp"
#include "media/media_transport.hpp"
#include "p2p/endpoint.hpp"

namespace media {

struct BoundMediaEndpoint {
    std::string ticket;
    std::shared_ptr<p2p::Endpoint> endpoint;
};

// Binds an endpoint with a fresh key that routes "pelk-chat-media/0" into the queue, and
// writes its address record as the ticket.
base::Result<BoundMediaEndpoint> bind_media_endpoint(std::shared_ptr<IncomingQueue> incoming,
                                                     const p2p::EndpointOptions& options = {});

struct PeerTransportOptions {
    // A ticket whose connection failed is tried again after this, doubling up to the maximum.
    std::chrono::milliseconds backoff_initial{250};
    std::chrono::milliseconds backoff_max{5000};
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

class PeerMediaTransport : public MediaTransport {
  public:
    static constexpr size_t PEER_QUEUE_FRAMES = 128;
    static constexpr size_t PEER_QUEUE_BYTES = 32 * 1024 * 1024;

    PeerMediaTransport(BoundMediaEndpoint bound, std::shared_ptr<IncomingQueue> incoming,
                       PeerTransportOptions options = {});
    ~PeerMediaTransport() override;

    bool is_networked() const override { return true; }
    std::optional<std::string> local_ticket() const override { return ticket_; }
    bool connect(const std::string& ticket) override;
    void publish(MediaKind kind) override { book_.publish(kind); }
    void unpublish(MediaKind kind) override { book_.unpublish(kind); }
    void subscribe(const std::string& user_id, MediaKind kind) override {
        book_.subscribe(user_id, kind);
    }
    bool send(MediaFrame frame) override;
    std::vector<ReceivedFrame> drain(size_t max = DRAIN_LIMIT) override;
    void retain_peers(const std::vector<std::string>& tickets) override;
    const MediaBookkeeping& bookkeeping() const override { return book_; }

    bool has_peer(const std::string& ticket) const { return peers_.count(ticket) > 0; }
    size_t peer_count() const { return peers_.size(); }
    const p2p::Endpoint& endpoint() const { return *endpoint_; }

  private:
    struct Backoff {
        int failures = 0;
        std::chrono::steady_clock::time_point next_try{};
    };
    void note_ended(const std::string& ticket, const p2p::OutgoingStream& stream);

    std::string ticket_;
    MediaBookkeeping book_;
    std::shared_ptr<p2p::Endpoint> endpoint_;
    std::shared_ptr<IncomingQueue> incoming_;
    PeerTransportOptions options_;
    std::map<std::string, std::shared_ptr<p2p::OutgoingStream>> peers_;
    std::map<std::string, Backoff> backoff_;
    std::optional<std::set<std::string>> admitted_tickets_;
};

}  // namespace media
