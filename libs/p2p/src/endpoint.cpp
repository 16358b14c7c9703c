/*
 * Runs many QUIC connections over one UDP socket, driven by a single I/O thread. Binding prepares
 * the identity, socket and address record, then starts that thread; callers open streams by
 * queueing a pending connection and waking it. Each pass of the loop starts the queued
 * connections, sleeps until a packet, a wake or a deadline, feeds arrived packets to their
 * connections, runs due timers and writes, then removes the dead ones. The mutex covers the
 * pending queue, the stop flag and the statistics, while live connections belong to the loop.
 */
#include "p2p/endpoint.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <gnutls/crypto.h>

#include <cerrno>
#include <cstring>

#include "endpoint_impl.hpp"
#include "quic_callbacks.hpp"

namespace p2p {
namespace {

// Limits the opens queued between two passes of the I/O loop, not the live connections: run()
// empties the queue each time round.
constexpr size_t MAX_PENDING_OPENS = 256;
constexpr int SOCKET_BUFFER = 4 * 1024 * 1024;

uint64_t ns(std::chrono::milliseconds d) {
    return static_cast<uint64_t>(d.count()) * NGTCP2_MILLISECONDS;
}

// Usable IPv4 interface addresses for the advertised record, loopback last.
std::vector<std::string> interface_addresses(const EndpointOptions& options, uint16_t port) {
    if (options.advertise_loopback_only) return {"127.0.0.1:" + std::to_string(port)};
    if (options.bind_address != "0.0.0.0")
        return {options.bind_address + ":" + std::to_string(port)};
    std::vector<InterfaceAddress> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* it = list; it; it = it->ifa_next) {
            if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
            if (!(it->ifa_flags & IFF_UP) || !(it->ifa_flags & IFF_RUNNING)) continue;
            char buf[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, buf,
                      sizeof buf);
            found.push_back({buf, (it->ifa_flags & IFF_LOOPBACK) != 0});
        }
        freeifaddrs(list);
    }
    return advertised_addresses(found, port);
}

}  // namespace

// Holding the lock during the write keeps the descriptor open meanwhile: ~Impl sets fd to -1 under
// the same lock before closing it. Without that, a late wake could write into an unrelated
// descriptor that reused the number.
void Waker::wake() {
    std::lock_guard lock(mu);
    if (fd < 0) return;
    uint64_t one = 1;
    // A full counter already means "wake up"; nothing to do on failure.
    [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

// The null checks matter for the objects queued by open_connection, which carry parameters but no
// QUIC or TLS session.
Connection::~Connection() {
    if (quic) ngtcp2_conn_del(quic);
    if (tls) gnutls_deinit(tls);
}

// ---- binding and the public face ------------------------------------------------------

base::Result<std::shared_ptr<Endpoint>> Endpoint::bind(const EndpointOptions& options,
                                                       std::vector<Route> routes) {
    TRY_ASSIGN(auto identity, TlsIdentity::generate());
    return bind_identity(options, std::move(routes), std::move(identity));
}

base::Result<std::shared_ptr<Endpoint>> Endpoint::bind_with_key(const EndpointOptions& options,
                                                                std::vector<Route> routes,
                                                                EndpointKey key) {
    TRY_ASSIGN(auto identity, TlsIdentity::from_key(std::move(key)));
    return bind_identity(options, std::move(routes), std::move(identity));
}

// Resources are stored in impl as soon as they exist, so an early error return lets ~Impl close
// them. The thread starts last, once the fields it reads are filled in; until then nothing needs a
// lock.
base::Result<std::shared_ptr<Endpoint>> Endpoint::bind_identity(
    const EndpointOptions& options, std::vector<Route> routes,
    std::unique_ptr<TlsIdentity> identity) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->routes = std::move(routes);
    impl->identity = std::move(identity);
    if (gnutls_rnd(GNUTLS_RND_KEY, impl->retry_secret.data(), impl->retry_secret.size()) != 0)
        return base::error("no random bytes for the address-validation key");

    // parse_socket_address refuses port 0, which here asks the kernel to choose a port. A dummy
    // port 1 gets the address parsed, and the real port replaces it below.
    auto local = parse_socket_address(options.bind_address + ":1");
    if (!local || !local->is_v4())
        return base::error("bind address is not IPv4: " + options.bind_address);
    reinterpret_cast<sockaddr_in*>(&local->storage)->sin_port = htons(options.port);

    impl->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl->fd < 0) return base::error(std::string("socket: ") + std::strerror(errno));
    setsockopt(impl->fd, SOL_SOCKET, SO_RCVBUF, &SOCKET_BUFFER, sizeof SOCKET_BUFFER);
    setsockopt(impl->fd, SOL_SOCKET, SO_SNDBUF, &SOCKET_BUFFER, sizeof SOCKET_BUFFER);
    if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&local->storage), local->length) != 0)
        return base::error(std::string("bind: ") + std::strerror(errno));
    socklen_t len = sizeof local->storage;
    // Reads back the address actually bound: with options.port 0 the port number becomes known
    // here, and the record needs it.
    getsockname(impl->fd, reinterpret_cast<sockaddr*>(&local->storage), &len);
    local->length = len;
    impl->local = *local;
    impl->port = ntohs(reinterpret_cast<sockaddr_in*>(&local->storage)->sin_port);

    impl->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake_fd < 0) return base::error(std::string("eventfd: ") + std::strerror(errno));
    impl->waker = std::make_shared<Waker>();
    impl->waker->fd = impl->wake_fd;

    impl->record.id = impl->identity->id();
    impl->record.ip_addrs = interface_addresses(options, impl->port);

    // The raw pointer stays valid because moving the unique_ptr does not move the Impl, and
    // ~Endpoint joins the thread before releasing it.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::shared_ptr<Endpoint>(new Endpoint(std::move(impl)));
}

Endpoint::Endpoint(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The flag must be set before the wake, or the loop could wake, see no stop and sleep again for up
// to a second. A thread cannot join itself, so the last reference must not be dropped on the I/O
// thread, for instance inside a receiver callback.
Endpoint::~Endpoint() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->waker->wake();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// Runs after the thread was joined, or when binding failed before it started, hence the checks for
// a missing waker and descriptors.
Endpoint::Impl::~Impl() {
    if (waker) {
        std::lock_guard lock(waker->mu);
        waker->fd = -1;
    }
    for (auto& c : pending_opens) c->out->mark_ended("endpoint closed");
    conns.clear();
    if (fd >= 0) ::close(fd);
    if (wake_fd >= 0) ::close(wake_fd);
}

const EndpointId& Endpoint::id() const {
    return impl_->identity->id();
}
const AddressRecord& Endpoint::address_record() const {
    return impl_->record;
}
uint16_t Endpoint::port() const {
    return impl_->port;
}

EndpointStats Endpoint::stats() const {
    std::lock_guard lock(impl_->mu);
    return impl_->stats;
}

std::shared_ptr<OutgoingStream> Endpoint::open_stream(const AddressRecord& peer, std::string alpn,
                                                      StreamOptions options) {
    return open_connection(peer, std::move(alpn), nullptr, std::move(options));
}

std::shared_ptr<OutgoingStream> Endpoint::open_duplex(const AddressRecord& peer, std::string alpn,
                                                      std::unique_ptr<StreamReceiver> receiver,
                                                      StreamOptions options) {
    return open_connection(peer, std::move(alpn), std::move(receiver), std::move(options));
}

// Never returns null: a refused open yields a stream that has already ended, with the reason in
// failure(). Otherwise the open is merely queued, and its outcome shows up later on the stream.
std::shared_ptr<OutgoingStream> Endpoint::open_connection(const AddressRecord& peer,
                                                          std::string alpn,
                                                          std::unique_ptr<StreamReceiver> receiver,
                                                          StreamOptions options) {
    // A weak reference lets the stream outlive the endpoint: once the waker is gone, a wake does
    // nothing.
    std::weak_ptr<Waker> weak = impl_->waker;
    auto out = std::make_shared<OutgoingStream>(options.limits, [weak] {
        if (auto w = weak.lock()) w->wake();
    });
    auto c = std::make_shared<Connection>();
    c->endpoint = impl_.get();
    c->is_client = true;
    c->out = out;
    c->stream_options = std::move(options);
    c->peer = peer;
    c->alpn = std::move(alpn);
    c->receiver = std::move(receiver);
    {
        std::lock_guard lock(impl_->mu);
        if (impl_->stopping) {
            out->mark_ended("endpoint closed");
            return out;
        }
        if (impl_->pending_opens.size() >= MAX_PENDING_OPENS) {
            out->mark_ended("too many connection attempts at once");
            return out;
        }
        impl_->pending_opens.push_back(std::move(c));
    }
    impl_->waker->wake();
    return out;
}

// ---- the I/O thread ---------------------------------------------------------------------

void Endpoint::Impl::run() {
    for (;;) {
        std::vector<std::shared_ptr<Connection>> opens;
        {
            std::lock_guard lock(mu);
            if (stopping) break;
            opens.swap(pending_opens);
        }
        for (auto& shared : opens) {
            // Each pending connection is used once; move its state into an owned one.
            auto c = std::make_unique<Connection>();
            c->endpoint = this;
            c->is_client = true;
            c->out = shared->out;
            c->stream_options = std::move(shared->stream_options);
            c->peer = std::move(shared->peer);
            c->alpn = std::move(shared->alpn);
            c->receiver = std::move(shared->receiver);
            // The reference points at the heap object, so it survives the vector growing, which
            // happens when drop tries the next address.
            Connection& ref = *c;
            conns.push_back(std::move(c));
            if (!start_client(ref)) drop(ref, ref.verify_error);
        }

        uint64_t now = quic_now();
        uint64_t next = UINT64_MAX;
        for (auto& c : conns) {
            // A failed start leaves a dead entry here until sweep, and it may have no QUIC state
            // to ask.
            if (c->dead) continue;
            next = std::min<uint64_t>(next, ngtcp2_conn_get_expiry(c->quic));
            if (c->is_client && c->handshake_done && !c->stream_options.keepalive.empty())
                next = std::min<uint64_t>(
                    next, c->last_data_ts + ns(c->stream_options.keepalive_interval));
        }
        // Pacing deadlines are finer than a millisecond, hence ppoll.
        uint64_t wait = NGTCP2_SECONDS;
        // With next 2.5 ms ahead, wait is 2,500,000 and the timeout is 0 s plus 2,500,000 ns. A
        // deadline already past gives 0, so ppoll returns at once; no deadline or a distant one
        // gives one second.
        if (next != UINT64_MAX)
            wait = std::min<uint64_t>(next > now ? next - now : 0, NGTCP2_SECONDS);
        timespec timeout{static_cast<time_t>(wait / NGTCP2_SECONDS),
                         static_cast<long>(wait % NGTCP2_SECONDS)};
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        ::ppoll(fds, 2, &timeout, nullptr);
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            // Reading resets the eventfd counter; otherwise it would stay readable and ppoll would
            // return at once on each pass. Several wakes collapse into one read.
            [[maybe_unused]] auto n = ::read(wake_fd, &v, sizeof v);
        }
        if (fds[0].revents & POLLIN) read_packets();

        now = quic_now();
        // An index is needed here: fail can reach drop, which appends a connection for the next
        // address and may reallocate the vector. An iterator would dangle, while c refers to a
        // heap object. The appended entry is handled in this same pass.
        for (size_t i = 0; i < conns.size(); ++i) {
            Connection& c = *conns[i];
            if (c.dead) continue;
            if (ngtcp2_conn_get_expiry(c.quic) <= now) {
                int rv = ngtcp2_conn_handle_expiry(c.quic, now);
                if (rv != 0) {
                    fail(c, rv);
                    continue;
                }
            }
            write(c);
        }
        // Dead connections are freed here, once no reference from this pass is in use.
        sweep();
    }
    shutdown_all();
}

// Takes at most 512 datagrams per pass. What is left keeps the socket readable, so the next ppoll
// returns at once and reading resumes.
void Endpoint::Impl::read_packets() {
    uint8_t buf[65536];
    // Bounded so that a flood cannot starve the timers and the writers.
    for (int i = 0; i < 512; ++i) {
        SocketAddress from;
        from.length = sizeof from.storage;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from.storage), &from.length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        handle_packet(buf, static_cast<size_t>(n), from);
    }
}

void Endpoint::Impl::handle_packet(const uint8_t* data, size_t len, const SocketAddress& from) {
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, data, len, CID_LEN) != 0) return;
    auto it = by_cid.find(std::string(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen));
    // Packets for a dead connection still match its ids until sweep and are discarded here,
    // instead of being taken for a new connection.
    if (it != by_cid.end()) {
        if (!it->second->dead) feed(*it->second, data, len);
        return;
    }
    if (Connection* c = accept_connection(data, len, from)) feed(*c, data, len);
}

void Endpoint::Impl::feed(Connection& c, const uint8_t* data, size_t len) {
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local.storage), local.length},
                     {reinterpret_cast<sockaddr*>(&c.remote.storage), c.remote.length},
                     nullptr};
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(c.quic, &path, &pi, data, len, quic_now());
    if (rv != 0) fail(c, rv);
}

// The close packet goes out before drop, which may at once start a replacement connection. A
// recorded verify_error takes precedence over the generic ngtcp2 text.
void Endpoint::Impl::fail(Connection& c, int liberr) {
    if (c.dead) return;
    std::string reason = !c.verify_error.empty() ? c.verify_error : ngtcp2_strerror(liberr);
    // For these four the peer gets no close: it has closed already, the connection must be dropped
    // silently, or nothing was heard in time.
    if (liberr != NGTCP2_ERR_DRAINING && liberr != NGTCP2_ERR_DROP_CONN &&
        liberr != NGTCP2_ERR_IDLE_CLOSE && liberr != NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_default(&ccerr);
        if (liberr == NGTCP2_ERR_CRYPTO)
            ngtcp2_connection_close_error_set_transport_error_tls_alert(
                &ccerr, ngtcp2_conn_get_tls_alert(c.quic), nullptr, 0);
        else
            ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, liberr, nullptr, 0);
        send_close(c, ccerr);
    }
    if (liberr == NGTCP2_ERR_DRAINING && c.is_client && c.handshake_done) reason = "closed by peer";
    drop(c, reason);
}

void Endpoint::Impl::close_now(Connection& c, uint64_t app_error) {
    if (c.dead) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_application_error(&ccerr, app_error, nullptr, 0);
    send_close(c, ccerr);
    drop(c, "");
}

// A connection already closing or draining has sent its close, or must stay silent.
void Endpoint::Impl::send_close(Connection& c, const ngtcp2_connection_close_error& ccerr) {
    if (ngtcp2_conn_is_in_closing_period(c.quic) || ngtcp2_conn_is_in_draining_period(c.quic))
        return;
    uint8_t buf[NGTCP2_MAX_UDP_PAYLOAD_SIZE];
    ngtcp2_pkt_info pi{};
    ngtcp2_ssize n = ngtcp2_conn_write_connection_close(c.quic, nullptr, &pi, buf, sizeof buf,
                                                        &ccerr, quic_now());
    if (n > 0) send_packet(c, buf, static_cast<size_t>(n));
}

// Marks the connection dead but does not free it, since callers up the stack still hold
// references; sweep does that. A second call for the same connection returns at once.
void Endpoint::Impl::drop(Connection& c, const std::string& reason) {
    if (c.dead) return;
    c.dead = true;
    if (c.is_client) {
        // Other addresses are tried only while the handshake is unfinished. With three addresses,
        // index 0 and 1 lead to another attempt, while at index 2 the test 2 + 1 < 3 fails and the
        // stream ends.
        bool retry = !shutting_down && !c.handshake_done && !c.out->close_requested() &&
                     c.addr_index + 1 < c.peer.ip_addrs.size();
        if (retry) {
            // The next address of the record gets its own connection.
            auto next = std::make_unique<Connection>();
            next->endpoint = this;
            next->is_client = true;
            next->out = c.out;
            next->stream_options = c.stream_options;
            next->peer = c.peer;
            next->addr_index = c.addr_index + 1;
            next->alpn = c.alpn;
            // Moving the receiver keeps on_end from firing for this attempt; a later attempt
            // reports the end instead. The outgoing stream is shared, so its owner keeps the same
            // object throughout.
            next->receiver = std::move(c.receiver);
            Connection& ref = *next;
            conns.push_back(std::move(next));
            if (!start_client(ref)) drop(ref, ref.verify_error);
        } else {
            c.out->mark_ended(reason.empty() && !c.out->close_requested() ? "connection closed"
                                                                          : reason);
            if (c.receiver && !c.stream_ended) {
                c.stream_ended = true;
                c.receiver->on_end(false);
            }
        }
    } else {
        if (c.receiver && !c.stream_ended) {
            c.stream_ended = true;
            c.receiver->on_end(false);
        }
        if (c.out) c.out->mark_ended(reason);
    }
}

void Endpoint::Impl::send_packet(const Connection& c, const uint8_t* data, size_t len) {
    for (;;) {
        ssize_t n = ::sendto(fd, data, len, 0, reinterpret_cast<const sockaddr*>(&c.remote.storage),
                             c.remote.length);
        if (n < 0 && errno == EINTR) continue;
        // A full socket buffer loses the packet; QUIC's loss recovery sends it again.
        return;
    }
}

// data holds packets of segment bytes each, the last possibly shorter: len 3000 with segment 1200
// gives 1200, 1200 and 600. segment must not be 0, or the fallback loop would not advance, and it
// must fit in 16 bits.
void Endpoint::Impl::send_batch(const Connection& c, const uint8_t* data, size_t len,
                                size_t segment, size_t count) {
    if (count > 1 && gso) {
        iovec iov{const_cast<uint8_t*>(data), len};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_storage*>(&c.remote.storage);
        msg.msg_namelen = c.remote.length;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_UDP;
        cm->cmsg_type = UDP_SEGMENT;
        cm->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        uint16_t seg = static_cast<uint16_t>(segment);
        std::memcpy(CMSG_DATA(cm), &seg, sizeof seg);
        for (;;) {
            if (::sendmsg(fd, &msg, 0) >= 0) return;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == ENOBUFS) return;  // lost; QUIC sends it again
            break;
        }
        // An error other than a full buffer turns segmented sends off for the whole endpoint, and
        // this batch falls through to single sends.
        gso = false;
    }
    for (size_t off = 0; off < len; off += segment)
        send_packet(c, data + off, std::min(segment, len - off));
}

void Endpoint::Impl::sweep() {
    bool any = false;
    for (auto& c : conns) any |= c->dead;
    if (any) {
        for (auto& c : conns) {
            if (!c->dead) continue;
            // by_cid holds raw pointers, so the entries must go before the connections are freed.
            // An id now mapped to a different connection is left alone.
            for (const auto& id : c->cids) {
                auto it = by_cid.find(id);
                if (it != by_cid.end() && it->second == c.get()) by_cid.erase(it);
            }
        }
        std::erase_if(conns, [](const std::unique_ptr<Connection>& c) { return c->dead; });
    }
    update_stats();
}

void Endpoint::Impl::update_stats() {
    size_t incoming = 0, handshakes = 0, outgoing = 0;
    for (auto& c : conns) {
        if (c->dead) continue;
        if (c->is_client) {
            ++outgoing;
        } else {
            ++incoming;
            if (!c->handshake_done) ++handshakes;
        }
    }
    // Counting needs no lock because conns belongs to this thread; the lock covers publishing the
    // numbers to stats().
    std::lock_guard lock(mu);
    stats.incoming_connections = incoming;
    stats.handshakes_in_progress = handshakes;
    stats.outgoing_connections = outgoing;
    stats.most_incoming_connections = std::max(stats.most_incoming_connections, incoming);
    stats.most_handshakes = std::max(stats.most_handshakes, handshakes);
}

void Endpoint::Impl::shutdown_all() {
    // Must come before the closes: it stops drop from trying the next address, which would append
    // to conns while this loop walks over it.
    shutting_down = true;
    for (auto& c : conns) {
        if (c->dead) continue;
        close_now(*c, 0);
        if (c->is_client) c->out->mark_ended("endpoint closed");
    }
    // Opens queued after the last swap in run() were never started. No more can arrive, as
    // open_connection refuses once stopping is set.
    std::vector<std::shared_ptr<Connection>> opens;
    {
        std::lock_guard lock(mu);
        opens.swap(pending_opens);
    }
    for (auto& c : opens) c->out->mark_ended("endpoint closed");
    conns.clear();
    by_cid.clear();
}

}  // namespace p2p
