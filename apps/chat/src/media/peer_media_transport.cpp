/*
 * Sends call media to each connected peer over that peer's own outgoing stream, and hands out what
 * arrives through one shared queue. bind_media_endpoint sets up the receiving side first; its
 * result and the same queue then go to the constructor, because drain reads only the queue it was
 * given. connect opens streams into peers_, send offers each frame to all of them, and
 * retain_peers drops those no longer wanted. A stream that connect or send finds closed leaves
 * through note_ended, which sets the wait that connect respects.
 */
#include "media/peer_media_transport.hpp"

#include <algorithm>
#include <set>

#include "media/media_protocol.hpp"
#include "media/ticket.hpp"

namespace media {
namespace {

// An empty wire frame: receivers skip it, and it keeps a quiet connection alive.
const std::vector<uint8_t> KEEPALIVE(frame_codec::PREFIX_SIZE, 0);

}  // namespace

base::Result<BoundMediaEndpoint> bind_media_endpoint(std::shared_ptr<IncomingQueue> incoming,
                                                     const p2p::EndpointOptions& options) {
    std::vector<p2p::Route> routes;
    routes.push_back({MEDIA_ALPN, std::make_shared<MediaProtocol>(std::move(incoming))});
    TRY_ASSIGN(auto endpoint, p2p::Endpoint::bind(options, std::move(routes)));
    std::string ticket = p2p::to_json(endpoint->address_record());
    return BoundMediaEndpoint{std::move(ticket), std::move(endpoint)};
}

PeerMediaTransport::PeerMediaTransport(BoundMediaEndpoint bound,
                                       std::shared_ptr<IncomingQueue> incoming,
                                       PeerTransportOptions options)
    : ticket_(std::move(bound.ticket)),
      endpoint_(std::move(bound.endpoint)),
      incoming_(std::move(incoming)),
      options_(std::move(options)) {}

// The queue closes before the streams, and this object's hold on the endpoint goes last. The
// endpoint is shared, so another owner can keep it alive beyond this point.
PeerMediaTransport::~PeerMediaTransport() {
    incoming_->close();
    for (auto& [ticket, stream] : peers_) stream->close();
    peers_.clear();
    endpoint_.reset();
}

void PeerMediaTransport::note_ended(const std::string& ticket, const p2p::OutgoingStream& stream) {
    Backoff& b = backoff_[ticket];
    // A peer that was reached and then lost starts over at the shortest delay.
    if (stream.was_connected()) b.failures = 0;
    // Capping the count keeps it from growing without end. With the default options the waits run
    // 250, 500, 1000, 2000 and 4000 ms; a sixth failure in a row doubles to 8000, which the min
    // below cuts to 5000.
    b.failures = std::min(b.failures + 1, 30);
    auto delay = options_.backoff_initial;
    for (int i = 1; i < b.failures && delay < options_.backoff_max; ++i) delay *= 2;
    b.next_try = options_.clock() + std::min(delay, options_.backoff_max);
}

bool PeerMediaTransport::connect(const std::string& ticket) {
    if (ticket == ticket_) return false;
    if (auto it = peers_.find(ticket); it != peers_.end()) {
        if (!it->second->is_closed()) return true;
        // The wait set here is tested a few lines down, so the call that discovers a closed stream
        // normally returns false and a later call reopens it.
        note_ended(ticket, *it->second);
        peers_.erase(it);
    }
    if (auto b = backoff_.find(ticket);
        b != backoff_.end() && options_.clock() < b->second.next_try)
        return false;
    auto record = p2p::address_record_from_json(ticket);
    if (!record.ok()) return false;
    p2p::StreamOptions stream_options;
    stream_options.limits = {PEER_QUEUE_FRAMES, PEER_QUEUE_BYTES};
    stream_options.keepalive = KEEPALIVE;
    // Little at a time, so that audio can still overtake the video waiting behind it.
    stream_options.handover_bytes = 64 * 1024;
    peers_[ticket] = endpoint_->open_stream(*record, MEDIA_ALPN, std::move(stream_options));
    // True means that a stream was opened, not that the peer has been reached.
    return true;
}

// The frame is encoded once and the same bytes are offered to every peer. The result is true if at
// least one stream accepted them, so with no peers it is false.
bool PeerMediaTransport::send(MediaFrame frame) {
    auto encoded = MediaFrame::encode(frame);
    if (!encoded) return false;
    auto wire = frame_codec::encode_wire_frame(*encoded, WIRE_FRAME_CONFIG);
    if (!wire.ok()) return false;
    // Audio goes ahead of video waiting on the same peer's stream; the frames stay whole.
    const auto urgency =
        frame.kind == MediaKind::Microphone ? p2p::Urgency::Urgent : p2p::Urgency::Normal;
    bool delivered = false;
    for (auto it = peers_.begin(); it != peers_.end();) {
        switch (it->second->offer(*wire, urgency)) {
            case p2p::OfferResult::Accepted:
                delivered = true;
                ++it;
                break;
            // A full stream misses this one frame but stays in the map, and the other peers are
            // not held up.
            case p2p::OfferResult::Full:
                ++it;
                break;
            case p2p::OfferResult::Closed:
                // This must come before the erase, since it reads the key and the stream through
                // the iterator.
                note_ended(it->first, *it->second);
                it = peers_.erase(it);
                break;
        }
    }
    return delivered;
}

std::vector<ReceivedFrame> PeerMediaTransport::drain(size_t max) {
    return incoming_->take(std::min(max, DRAIN_LIMIT));
}

void PeerMediaTransport::retain_peers(const std::vector<std::string>& tickets) {
    // As a set, the list compares equal whatever its order or duplicates. The optional starts
    // empty, so even a first call with no tickets reaches admit_only.
    std::set<std::string> keep(tickets.begin(), tickets.end());
    // Called every frame in a call: the members' keys are read again only when they change.
    if (!admitted_tickets_ || *admitted_tickets_ != keep) {
        std::set<std::string> endpoints;
        for (const auto& ticket : keep) {
            if (auto id = ticket_endpoint_id(ticket)) endpoints.insert(std::move(*id));
        }
        incoming_->admit_only(std::move(endpoints));
        admitted_tickets_ = keep;
    }
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (keep.count(it->first)) {
            ++it;
            continue;
        }
        // Streams closed here skip note_ended and their backoff entries go too, so a ticket that
        // returns later can be tried at once.
        it->second->close();
        it = peers_.erase(it);
    }
    std::erase_if(backoff_, [&](const auto& entry) { return !keep.count(entry.first); });
}

}  // namespace media
