#pragma once
// A QUIC endpoint named by a fresh Ed25519 key. Peers authenticate each other with
// self-signed certificates for their keys (TLS 1.3, mutual); a client accepts only the key
// its address record names, a server records the client's key for the connection. Incoming
// connections are routed by their application protocol name. One I/O thread owns every
// QUIC and TLS object; other threads reach it through the bounded queues below.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "p2p/address_record.hpp"
#include "p2p/endpoint_id.hpp"
#include "p2p/endpoint_key.hpp"
#include "p2p/outgoing_stream.hpp"

namespace p2p {

// Receives the one unidirectional stream of an accepted connection. Called on the I/O
// thread: it must not block.
class StreamReceiver {
  public:
    virtual ~StreamReceiver() = default;
    // Answers false to stop reading; the connection is then closed.
    virtual bool on_data(std::span<const uint8_t> bytes) = 0;
    // The stream ended (clean: the sender finished it) or the connection went away.
    virtual void on_end(bool clean) = 0;
};

class ProtocolHandler {
  public:
    virtual ~ProtocolHandler() = default;
    virtual std::string debug_text() const = 0;
    // A connection for this protocol completed its handshake; null refuses it.
    virtual std::unique_ptr<StreamReceiver> accept(const EndpointId& remote) = 0;
};

// A protocol whose accepted connections answer: the server gets a stream of its own back to
// the client, so one connection carries a two-way exchange.
class DuplexHandler : public ProtocolHandler {
  public:
    std::unique_ptr<StreamReceiver> accept(const EndpointId&) override { return nullptr; }
    // `reply` writes to the client; null refuses the connection. Called on the I/O thread.
    virtual std::unique_ptr<StreamReceiver> accept_duplex(
        const EndpointId& remote, std::shared_ptr<OutgoingStream> reply) = 0;
};

struct Route {
    std::string alpn;
    std::shared_ptr<ProtocolHandler> handler;
};

struct EndpointOptions {
    std::string bind_address = "0.0.0.0";  // IPv4
    uint16_t port = 0;
    bool advertise_loopback_only = false;
    // Limits against strangers.
    size_t max_incoming_connections = 32;
    size_t max_handshakes = 8;
    std::chrono::milliseconds handshake_timeout{5000};
    std::chrono::milliseconds idle_timeout{30000};
};

struct EndpointStats {
    size_t incoming_connections = 0;
    size_t handshakes_in_progress = 0;
    size_t outgoing_connections = 0;
    size_t most_incoming_connections = 0;  // highest count seen
    size_t most_handshakes = 0;            // highest count seen
    uint64_t refused_packets = 0;          // first packets of connections over the limits
    uint64_t retry_packets = 0;            // address validations asked of new connections
};

class TlsIdentity;

class Endpoint {
  public:
    // Generates a fresh key, binds the UDP socket and starts the I/O thread.
    static base::Result<std::shared_ptr<Endpoint>> bind(const EndpointOptions& options,
                                                        std::vector<Route> routes);
    // The same, named by a key the caller holds (a device's identity): TLS signs through `key`.
    static base::Result<std::shared_ptr<Endpoint>> bind_with_key(const EndpointOptions& options,
                                                                 std::vector<Route> routes,
                                                                 EndpointKey key);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const EndpointId& id() const;
    // One "Ip" entry per usable interface address, loopback last.
    const AddressRecord& address_record() const;
    uint16_t port() const;

    // Starts connecting to the peer (its addresses in order) under the protocol name and
    // returns at once. The stream ends when the connection fails or is closed.
    std::shared_ptr<OutgoingStream> open_stream(const AddressRecord& peer, std::string alpn,
                                                StreamOptions options = {});
    // The same for a protocol whose server answers (DuplexHandler): what it sends goes to
    // `receiver`, on the I/O thread.
    std::shared_ptr<OutgoingStream> open_duplex(const AddressRecord& peer, std::string alpn,
                                                std::unique_ptr<StreamReceiver> receiver,
                                                StreamOptions options = {});

    EndpointStats stats() const;

    struct Impl;

  private:
    explicit Endpoint(std::unique_ptr<Impl> impl);
    static base::Result<std::shared_ptr<Endpoint>> bind_identity(
        const EndpointOptions& options, std::vector<Route> routes,
        std::unique_ptr<TlsIdentity> identity);
    std::shared_ptr<OutgoingStream> open_connection(const AddressRecord& peer, std::string alpn,
                                                    std::unique_ptr<StreamReceiver> receiver,
                                                    StreamOptions options);
    std::unique_ptr<Impl> impl_;
};

}  // namespace p2p
