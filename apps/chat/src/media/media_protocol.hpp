#pragma once
// The handler for "pelk-chat-media/0": reads the wire frames of each accepted connection's
// stream, decodes them and hands them, tagged with the connection's key, to the incoming queue.

#include <memory>

#include "media/incoming_queue.hpp"
#include "p2p/endpoint.hpp"

namespace media {

inline constexpr const char* MEDIA_ALPN = "pelk-chat-media/0";

class MediaProtocol : public p2p::ProtocolHandler {
  public:
    explicit MediaProtocol(std::shared_ptr<IncomingQueue> incoming)
        : incoming_(std::move(incoming)) {}
    std::string debug_text() const override { return "MediaProtocol"; }
    std::unique_ptr<p2p::StreamReceiver> accept(const p2p::EndpointId& remote) override;

  private:
    std::shared_ptr<IncomingQueue> incoming_;
};

}  // namespace media
