#pragma once
// The endpoint's state: the socket, the identity, the routes and, owned by the I/O thread,
// every connection.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "connection.hpp"
#include "p2p/endpoint.hpp"
#include "tls_identity.hpp"

namespace p2p {

// Wakes the I/O thread from any thread; outlives the endpoint when streams still hold it.
struct Waker {
    std::mutex mu;
    int fd = -1;
    void wake();
};

struct Endpoint::Impl {
    EndpointOptions options;
    std::vector<Route> routes;
    std::unique_ptr<TlsIdentity> identity;
    AddressRecord record;
    uint16_t port = 0;
    int fd = -1;
    int wake_fd = -1;
    std::shared_ptr<Waker> waker;
    SocketAddress local;
    std::thread thread;
    std::array<uint8_t, 32> retry_secret{};  // keys the address-validation tokens

    // Shared with other threads.
    mutable std::mutex mu;
    std::vector<std::shared_ptr<Connection>> pending_opens;  // built outside, started inside
    bool stopping = false;
    EndpointStats stats;

    // I/O thread only.
    bool shutting_down = false;
    bool gso = true;  // the kernel takes segmented sends until it says otherwise
    std::vector<uint8_t> tx_batch;
    std::vector<std::unique_ptr<Connection>> conns;
    std::unordered_map<std::string, Connection*> by_cid;

    ~Impl();
    void run();

    void read_packets();
    void handle_packet(const uint8_t* data, size_t len, const SocketAddress& from);
    Connection* accept_connection(const uint8_t* data, size_t len, const SocketAddress& from);
    void send_retry(const ngtcp2_pkt_hd& hd, const SocketAddress& from);
    bool start_client(Connection& c);
    void feed(Connection& c, const uint8_t* data, size_t len);
    void fail(Connection& c, int liberr);
    void close_now(Connection& c, uint64_t app_error);
    void send_close(Connection& c, const ngtcp2_connection_close_error& ccerr);
    void drop(Connection& c, const std::string& reason);
    void write(Connection& c);
    void send_packet(const Connection& c, const uint8_t* data, size_t len);
    void send_batch(const Connection& c, const uint8_t* data, size_t len, size_t segment,
                    size_t count);
    void pull_outgoing(Connection& c);
    void sweep();
    void update_stats();
    void shutdown_all();
};

}  // namespace p2p
