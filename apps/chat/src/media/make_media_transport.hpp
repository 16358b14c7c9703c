#pragma once
// Choosing the transport at start-up: peer to peer when the session has a desktop bus or a
// Wayland display and the endpoint binds in time, else the loopback.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/peer_media_transport.hpp"

namespace media {

struct MadeTransport {
    std::unique_ptr<MediaTransport> transport;
    // For the call status when the chat fell back to the loopback for a reason the user
    // should know; none otherwise.
    std::optional<std::string> status;
    // Why the peer-to-peer transport is not used, for the log; empty when it is.
    std::string error;
};

struct MakeTransportOptions {
    std::function<const char*(const char*)> getenv = [](const char* name) {
        return std::getenv(name);
    };
    // Start-up waits at most this long for the endpoint.
    std::chrono::milliseconds bind_timeout{5000};
    p2p::EndpointOptions endpoint;
    PeerTransportOptions peer;
    // Called (thread safe) when received frames wait for the UI thread; none in tests that
    // drain by themselves.
    std::function<void()> wake;
    // Replaceable for tests of the time-out.
    std::function<base::Result<BoundMediaEndpoint>(std::shared_ptr<IncomingQueue>,
                                                   const p2p::EndpointOptions&)>
        binder = bind_media_endpoint;
};

inline constexpr const char* BIND_TIMEOUT_STATUS =
    "Calls are local only: the network endpoint did not start within 5 seconds";

// Never fails: every problem ends in the loopback transport.
MadeTransport make_media_transport(const MakeTransportOptions& options = {});

}  // namespace media
