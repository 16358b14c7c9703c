#include "media/media_protocol.hpp"

namespace media {
namespace {

class MediaStreamReceiver : public p2p::StreamReceiver {
  public:
    MediaStreamReceiver(std::shared_ptr<IncomingQueue> incoming, std::string endpoint_id)
        : incoming_(std::move(incoming)),
          endpoint_id_(std::move(endpoint_id)),
          decoder_(WIRE_FRAME_CONFIG) {}

    bool on_data(std::span<const uint8_t> bytes) override {
        bool queue_open = true;
        auto fed = decoder_.feed(bytes, [&](frame_codec::Frame&& wire) {
            if (wire.empty()) return true;  // keep-alives and empty frames carry nothing
            // A key of no current member: dropped here, so it can never fill the shared queue.
            if (!incoming_->admits(endpoint_id_)) return true;
            auto frame = MediaFrame::decode(wire);
            if (!frame) return true;
            auto offered = incoming_->offer({std::move(*frame), endpoint_id_});
            queue_open = offered != IncomingQueue::Offer::Closed;
            return queue_open;
        });
        // A framing error ends this connection's stream; so does a closed queue.
        return fed.ok() && queue_open;
    }

    void on_end(bool) override {}

  private:
    std::shared_ptr<IncomingQueue> incoming_;
    std::string endpoint_id_;
    frame_codec::FrameDecoder decoder_;
};

}  // namespace

std::unique_ptr<p2p::StreamReceiver> MediaProtocol::accept(const p2p::EndpointId& remote) {
    return std::make_unique<MediaStreamReceiver>(incoming_, remote.to_text());
}

}  // namespace media
