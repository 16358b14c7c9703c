#pragma once
// One QUIC connection as the I/O thread keeps it. Nothing here is touched by other threads.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "p2p/endpoint.hpp"
#include "socket_address.hpp"

namespace p2p {

struct Connection {
    Endpoint::Impl* endpoint = nullptr;
    ngtcp2_conn* quic = nullptr;
    gnutls_session_t tls = nullptr;
    ngtcp2_crypto_conn_ref conn_ref{};
    bool is_client = false;
    SocketAddress remote;
    std::vector<std::string> cids;  // every id routed to this connection
    bool handshake_done = false;
    bool dead = false;
    bool close_wanted = false;  // close with an application error at the next write
    std::string verify_error;

    // The stream we write: the client's, or a duplex server's answer.
    std::shared_ptr<OutgoingStream> out;
    StreamOptions stream_options;
    AddressRecord peer;
    size_t addr_index = 0;
    std::string alpn;
    int64_t stream_id = -1;
    // Bytes handed to QUIC stay here until acknowledged: QUIC does not copy them.
    std::deque<std::vector<uint8_t>> chunks;
    uint64_t chunks_base = 0;  // stream offset of chunks.front()
    size_t send_index = 0;     // first chunk not yet fully written
    size_t send_pos = 0;       // bytes of chunks[send_index] already written
    size_t unacked_bytes = 0;
    uint64_t last_data_ts = 0;

    // Server side: who the client proved to be. Where the peer's stream goes (a duplex
    // client has one too).
    std::optional<EndpointId> remote_id;
    std::unique_ptr<StreamReceiver> receiver;
    int64_t in_stream = -1;
    bool stream_ended = false;

    ~Connection();
};

}  // namespace p2p
