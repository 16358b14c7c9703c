// Creating QUIC connections, their TLS sessions and callbacks, and writing their packets.
#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <ctime>

#include "endpoint_impl.hpp"
#include "quic_callbacks.hpp"

namespace p2p {
namespace {

// Receive windows bound what a peer can make us buffer per connection; 2.5 MiB still lets
// a largest media frame travel in one go.
constexpr uint64_t STREAM_WINDOW = 5 * 512 * 1024;
// Only one incoming stream is read per connection, so the connection needs no larger window than
// the stream.
constexpr uint64_t CONNECTION_WINDOW = STREAM_WINDOW;
// Bytes of one stream handed to QUIC and not yet acknowledged.
constexpr size_t INFLIGHT_LIMIT = 4 * 1024 * 1024;
// Bounds one call of write; whatever is left stays in chunks for a later call.
constexpr size_t MAX_PACKETS_PER_WRITE = 64;
// A segmented send carries at most 64 KiB.
constexpr size_t MAX_SEGMENTS = 40;
// How many chunks one QUIC write may gather, so that small buffers can share a packet.
constexpr size_t MAX_VECS = 16;
// Used by start_client only while further addresses remain in the record.
constexpr std::chrono::milliseconds PER_ADDRESS_TIMEOUT{2000};
constexpr uint64_t MAX_ACK_DELAY = 2 * NGTCP2_MILLISECONDS;
// A client answers a Retry at once; an older token is not taken.
constexpr uint64_t RETRY_TOKEN_LIFETIME = 10 * NGTCP2_SECONDS;

// Valid for both routes by which the pointer arrives: the user data given to ngtcp2 at creation
// and conn_ref.user_data, which setup_tls fills in.
Connection* conn_of(void* user_data) {
    return static_cast<Connection*>(user_data);
}

// The length is passed explicitly because an id is binary and may contain zero bytes.
std::string cid_key(const uint8_t* data, size_t len) {
    return std::string(reinterpret_cast<const char*>(data), len);
}

// The endpoint's map holds a bare pointer, so its entries must not outlive the connection. The
// copy in cids records which entries belong to it.
void register_cid(Connection& c, const uint8_t* data, size_t len) {
    std::string key = cid_key(data, len);
    c.endpoint->by_cid[key] = &c;
    c.cids.push_back(std::move(key));
}

bool random_bytes(uint8_t* out, size_t len) {
    return gnutls_rnd(GNUTLS_RND_RANDOM, out, len) == 0;
}

ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref) {
    return conn_of(ref->user_data)->quic;
}

Connection* conn_of_session(gnutls_session_t session) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    return ref ? conn_of(ref->user_data) : nullptr;
}

// The client accepts exactly the key its address record names.
int verify_server(gnutls_session_t session) {
    Connection* c = conn_of_session(session);
    if (!c) return -1;
    auto id = peer_endpoint_id(session);
    if (!id) {
        c->verify_error = "peer presented no Ed25519 certificate";
        return -1;
    }
    // c->peer has to be filled in before the handshake starts, since this comparison is what ties
    // the connection to the record.
    if (*id != c->peer.id) {
        c->verify_error = "peer key does not match the address record";
        return -1;
    }
    return 0;
}

// The server takes any Ed25519 key: TLS has proved the client holds it, and the key becomes
// the connection's endpoint id for whoever checks who may send.
int verify_client(gnutls_session_t session) {
    Connection* c = conn_of_session(session);
    if (!c) return -1;
    auto id = peer_endpoint_id(session);
    if (!id) {
        c->verify_error = "client presented no Ed25519 certificate";
        return -1;
    }
    // Stored during the handshake, before handshake_completed_cb needs it to choose and call a
    // handler.
    c->remote_id = *id;
    return 0;
}

void rand_cb(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) {
    random_bytes(dest, len);
}

// Supplies a further id under which the peer may address us. It is registered at once, because
// datagrams carrying it could not be matched to this connection otherwise.
int new_cid_cb(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen, void* user_data) {
    if (!random_bytes(cid->data, cidlen) || !random_bytes(token, NGTCP2_STATELESS_RESET_TOKENLEN))
        return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = cidlen;
    register_cid(*conn_of(user_data), cid->data, cidlen);
    return 0;
}

int remove_cid_cb(ngtcp2_conn*, const ngtcp2_cid* cid, void* user_data) {
    Connection& c = *conn_of(user_data);
    std::string key = cid_key(cid->data, cid->datalen);
    auto it = c.endpoint->by_cid.find(key);
    // register_cid overwrites an existing entry, so the key may by now lead to another connection,
    // whose entry has to stay.
    if (it != c.endpoint->by_cid.end() && it->second == &c) c.endpoint->by_cid.erase(it);
    std::erase(c.cids, key);
    return 0;
}

// May be called repeatedly: the guards make it a no-op before the handshake or once a stream is
// open. If the peer's stream limit forbids opening one, stream_id stays -1 and extend_uni_cb tries
// again when the limit rises.
void open_client_stream(Connection& c) {
    if (!c.out || c.stream_id >= 0 || !c.handshake_done) return;
    int64_t id = -1;
    if (ngtcp2_conn_open_uni_stream(c.quic, &id, nullptr) == 0) c.stream_id = id;
}

// A duplex server answers on a stream of its own, opened once the handshake is done.
void start_duplex_reply(Connection& c, DuplexHandler& handler) {
    // The handler may keep the reply longer than the endpoint lives; a weak reference turns a late
    // wake into a no-op.
    std::weak_ptr<Waker> weak = c.endpoint->waker;
    auto reply = std::make_shared<OutgoingStream>(c.stream_options.limits, [weak] {
        if (auto w = weak.lock()) w->wake();
    });
    c.receiver = handler.accept_duplex(*c.remote_id, reply);
    if (!c.receiver) {
        // The handler may still hold the reply, so it is told that the stream is over. c.out stays
        // null, and the caller closes the connection because there is no receiver.
        reply->mark_ended("refused");
        return;
    }
    c.out = std::move(reply);
    c.out->mark_connected();
    // Starts the keepalive clock now; left at zero, a keepalive would be due at the first write.
    c.last_data_ts = quic_now();
    open_client_stream(c);
}

// Runs once TLS is done. A client starts its stream here; a server picks the route by the agreed
// protocol and obtains the receiver that incoming data will go to.
int handshake_completed_cb(ngtcp2_conn*, void* user_data) {
    Connection& c = *conn_of(user_data);
    c.handshake_done = true;
    gnutls_datum_t proto{};
    bool have_alpn = gnutls_alpn_get_selected_protocol(c.tls, &proto) == 0;
    std::string alpn =
        have_alpn ? std::string(reinterpret_cast<char*>(proto.data), proto.size) : "";
    if (c.is_client) {
        if (alpn != c.alpn) {
            c.verify_error = "peer did not agree on the protocol";
            return NGTCP2_ERR_CALLBACK_FAILURE;
        }
        c.out->mark_connected();
        c.last_data_ts = quic_now();
        open_client_stream(c);
        return 0;
    }
    // The handlers below are given *remote_id, so it must hold a value from here on.
    if (!c.remote_id) {
        c.verify_error = "client did not authenticate";
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    for (const auto& route : c.endpoint->routes) {
        // The first route with this protocol wins; later ones with the same name are not tried.
        if (route.alpn != alpn) continue;
        if (auto* duplex = dynamic_cast<DuplexHandler*>(route.handler.get())) {
            start_duplex_reply(c, *duplex);
        } else {
            c.receiver = route.handler->accept(*c.remote_id);
        }
        break;
    }
    // Covers both an unmatched protocol and a handler that gave no receiver. Setting the flag
    // leaves the closing to the next write, outside this ngtcp2 callback.
    if (!c.receiver) c.close_wanted = true;
    return 0;
}

int extend_uni_cb(ngtcp2_conn*, uint64_t, void* user_data) {
    open_client_stream(*conn_of(user_data));
    return 0;
}

int recv_stream_data_cb(ngtcp2_conn* quic, uint32_t flags, int64_t stream_id, uint64_t,
                        const uint8_t* data, size_t len, void* user_data, void*) {
    Connection& c = *conn_of(user_data);
    if (c.is_client && !c.receiver) return 0;  // only a duplex client reads
    // The first stream to deliver anything becomes the one that is read for the rest of the
    // connection.
    if (c.in_stream < 0) c.in_stream = stream_id;
    if (stream_id != c.in_stream || c.stream_ended || !c.receiver) {
        // Only the first stream of a connection is read.
        ngtcp2_conn_shutdown_stream_read(quic, stream_id, 0);
        return 0;
    }
    // An empty call can carry just the end of the stream, so on_data is skipped for it. A false
    // answer from on_data means the receiver wants no more.
    bool keep = len == 0 || c.receiver->on_data({data, len});
    // Gives the credit back after the receiver had the bytes. Without both calls, for the stream
    // and for the connection, the peer would stall after sending 2.5 MiB in total.
    ngtcp2_conn_extend_max_stream_offset(quic, stream_id, len);
    ngtcp2_conn_extend_max_offset(quic, len);
    if (!keep) {
        // Set before on_end and tested by the reset and close callbacks, so the receiver hears of
        // the end once. on_end gets true only for a regular finish, false when the stream was cut
        // short.
        c.stream_ended = true;
        c.receiver->on_end(false);
        c.close_wanted = true;
    } else if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) {
        c.stream_ended = true;
        c.receiver->on_end(true);
        c.close_wanted = true;
    }
    return 0;
}

int stream_reset_cb(ngtcp2_conn*, int64_t stream_id, uint64_t, uint64_t, void* user_data, void*) {
    Connection& c = *conn_of(user_data);
    // A reset on another stream, or after the end was already reported, changes nothing.
    if (stream_id == c.in_stream && c.receiver && !c.stream_ended) {
        c.stream_ended = true;
        c.receiver->on_end(false);
        c.close_wanted = true;
    }
    return 0;
}

int stream_close_cb(ngtcp2_conn*, uint32_t, int64_t stream_id, uint64_t, void* user_data, void*) {
    Connection& c = *conn_of(user_data);
    // A connection carries one outgoing stream, so it has no further use once that stream is
    // closed.
    if (c.out && stream_id == c.stream_id) c.close_wanted = true;
    if (stream_id == c.in_stream && c.receiver && !c.stream_ended) {
        c.stream_ended = true;
        c.receiver->on_end(false);
        c.close_wanted = true;
    }
    return 0;
}

int stop_sending_cb(ngtcp2_conn*, int64_t stream_id, uint64_t, void* user_data, void*) {
    Connection& c = *conn_of(user_data);
    // The peer no longer reads our stream; what is still queued could not be delivered.
    if (c.out && stream_id == c.stream_id) c.close_wanted = true;
    return 0;
}

int acked_cb(ngtcp2_conn*, int64_t stream_id, uint64_t offset, uint64_t len, void* user_data,
             void*) {
    Connection& c = *conn_of(user_data);
    if (!c.out || stream_id != c.stream_id) return 0;
    // Stream offset up to which the peer has everything. With chunks_base 1000, chunks of 500 and
    // 300 bytes and acked 1600, the first chunk ends at 1500 and is freed; the second ends at 1800
    // and stays.
    uint64_t acked = offset + len;
    while (!c.chunks.empty() && c.send_index > 0 &&
           c.chunks_base + c.chunks.front().size() <= acked) {
        c.chunks_base += c.chunks.front().size();
        c.unacked_bytes -= c.chunks.front().size();
        c.chunks.pop_front();
        // Removing the front shifts the indexes, so send_index moves along to keep naming the same
        // chunk. The loop's send_index > 0 test keeps a chunk that is not fully written.
        --c.send_index;
    }
    return 0;
}

ngtcp2_callbacks make_callbacks(bool client) {
    // Zeroed first, so a callback not assigned below is null, which ngtcp2 takes as absent. Only
    // the opening steps differ between the two roles.
    ngtcp2_callbacks cb{};
    if (client) {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    } else {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.handshake_completed = handshake_completed_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.recv_stream_data = recv_stream_data_cb;
    cb.acked_stream_data_offset = acked_cb;
    cb.stream_close = stream_close_cb;
    cb.extend_max_local_streams_uni = extend_uni_cb;
    cb.rand = rand_cb;
    cb.get_new_connection_id = new_cid_cb;
    cb.remove_connection_id = remove_cid_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.stream_reset = stream_reset_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.stream_stop_sending = stop_sending_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return cb;
}

ngtcp2_settings make_settings(std::chrono::milliseconds handshake_timeout) {
    ngtcp2_settings s;
    ngtcp2_settings_default(&s);
    // Must come from the same clock as the times later passed to ngtcp2.
    s.initial_ts = quic_now();
    s.handshake_timeout = static_cast<uint64_t>(handshake_timeout.count()) * NGTCP2_MILLISECONDS;
    // These caps equal the largest initial windows announced below, so ngtcp2's window tuning
    // cannot raise what a peer may have us buffer.
    s.max_window = CONNECTION_WINDOW;
    s.max_stream_window = STREAM_WINDOW;
    // Peers on one network answer within microseconds; the default guess of 333 ms would
    // hold back loss recovery and the first congestion window's pacing.
    s.initial_rtt = 10 * NGTCP2_MILLISECONDS;
    return s;
}

// Needs c.endpoint set, and c.alpn too for a client. It must run before the QUIC connection is
// created, because c.tls is handed over right after that.
bool setup_tls(Connection& c, bool client) {
    Endpoint::Impl& ep = *c.endpoint;
    if (gnutls_init(&c.tls, client ? GNUTLS_CLIENT : GNUTLS_SERVER) != 0) return false;
    if (gnutls_priority_set_direct(c.tls, TLS_PRIORITY, nullptr) != 0) return false;
    int rv = client ? ngtcp2_crypto_gnutls_configure_client_session(c.tls)
                    : ngtcp2_crypto_gnutls_configure_server_session(c.tls);
    if (rv != 0) return false;
    // Callbacks travel from the session to conn_ref to the connection, so the Connection must stay
    // at one address while the session lives. get_conn reads c.quic when called, which is why it
    // may still be null here.
    c.conn_ref.get_conn = get_conn;
    c.conn_ref.user_data = &c;
    gnutls_session_set_ptr(c.tls, &c.conn_ref);
    if (gnutls_credentials_set(c.tls, GNUTLS_CRD_CERTIFICATE, ep.identity->credentials()) != 0)
        return false;
    std::vector<gnutls_datum_t> protos;
    if (client) {
        // A client offers exactly one protocol, a server those of all its routes.
        protos.push_back({reinterpret_cast<unsigned char*>(c.alpn.data()),
                          static_cast<unsigned>(c.alpn.size())});
        gnutls_session_set_verify_function(c.tls, verify_server);
    } else {
        for (auto& r : ep.routes)
            protos.push_back({reinterpret_cast<unsigned char*>(r.alpn.data()),
                              static_cast<unsigned>(r.alpn.size())});
        // A certificate is demanded because the client's key is its only identity; without it
        // there would be no remote_id.
        gnutls_certificate_server_set_request(c.tls, GNUTLS_CERT_REQUIRE);
        gnutls_session_set_verify_function(c.tls, verify_client);
    }
    // Reached by a server without routes: it has nothing to accept a connection for.
    if (protos.empty()) return false;
    return gnutls_alpn_set_protocols(c.tls, protos.data(), static_cast<unsigned>(protos.size()),
                                     GNUTLS_ALPN_MANDATORY) == 0;
}

}  // namespace

// Nanoseconds on the monotonic clock, so setting the wall clock cannot disturb timers. 2 s and 5
// ns give 2000000005.
uint64_t quic_now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * NGTCP2_SECONDS + static_cast<uint64_t>(ts.tv_nsec);
}

// Begins at c.addr_index and leaves it on the address chosen, so trying another one requires
// moving the index forward first. On most failures the reason is left in verify_error.
bool Endpoint::Impl::start_client(Connection& c) {
    std::optional<SocketAddress> remote;
    for (; c.addr_index < c.peer.ip_addrs.size(); ++c.addr_index) {
        remote = parse_socket_address(c.peer.ip_addrs[c.addr_index]);
        if (remote && remote->is_v4()) break;  // the socket is IPv4
        // Clears an address that parsed but is not IPv4; otherwise, as the last in the list, it
        // would pass for a usable one.
        remote.reset();
    }
    if (!remote) {
        c.verify_error = "no reachable address in the record";
        return false;
    }
    c.remote = *remote;
    if (!setup_tls(c, true)) {
        c.verify_error = "TLS set-up failed";
        return false;
    }
    // dcid is a provisional name for the server, which replaces it with its own. scid is the id
    // the server will address us by, so only that one is registered below.
    ngtcp2_cid dcid, scid;
    dcid.datalen = 18;
    scid.datalen = CID_LEN;
    if (!random_bytes(dcid.data, dcid.datalen) || !random_bytes(scid.data, scid.datalen))
        return false;
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local.storage), local.length},
                     {reinterpret_cast<sockaddr*>(&c.remote.storage), c.remote.length},
                     nullptr};
    ngtcp2_callbacks cb = make_callbacks(true);
    // Records list every interface address; one that leads nowhere should not hold up the
    // next for the whole handshake time.
    auto timeout = options.handshake_timeout;
    // With three addresses and a handshake timeout of 10 s, the first two get 2 s each and the
    // last the full 10 s. A shorter configured timeout is kept.
    if (c.addr_index + 1 < c.peer.ip_addrs.size()) timeout = std::min(timeout, PER_ADDRESS_TIMEOUT);
    ngtcp2_settings settings = make_settings(timeout);
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // The server opens no stream toward us, except the one answer of a duplex protocol.
    params.initial_max_streams_bidi = 0;
    // All three limits depend on c.receiver, so a duplex client must have it set before this call;
    // otherwise the server could not open its answer.
    params.initial_max_streams_uni = c.receiver ? 1 : 0;
    params.initial_max_stream_data_uni = c.receiver ? STREAM_WINDOW : 0;
    params.initial_max_data = c.receiver ? CONNECTION_WINDOW : 0;
    params.max_idle_timeout =
        static_cast<uint64_t>(options.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    if (ngtcp2_conn_client_new(&c.quic, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                               &params, nullptr, &c) != 0) {
        c.verify_error = "QUIC set-up failed";
        return false;
    }
    ngtcp2_conn_set_tls_native_handle(c.quic, c.tls);
    register_cid(c, scid.data, scid.datalen);
    return true;
}

// Answers a first packet without creating a connection. The token seals the sender's address and
// the original destination id under retry_secret, so everything needed later comes back with the
// client.
void Endpoint::Impl::send_retry(const ngtcp2_pkt_hd& hd, const SocketAddress& from) {
    ngtcp2_cid retry_scid;
    retry_scid.datalen = CID_LEN;
    if (!random_bytes(retry_scid.data, retry_scid.datalen)) return;
    uint8_t token[NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN];
    auto tokenlen = ngtcp2_crypto_generate_retry_token(
        token, retry_secret.data(), retry_secret.size(), hd.version,
        reinterpret_cast<const sockaddr*>(&from.storage), from.length, &retry_scid, &hd.dcid,
        quic_now());
    if (tokenlen < 0) return;
    uint8_t buf[NGTCP2_MAX_UDP_PAYLOAD_SIZE];
    auto n = ngtcp2_crypto_write_retry(buf, sizeof buf, hd.version, &hd.scid, &retry_scid, &hd.dcid,
                                       token, static_cast<size_t>(tokenlen));
    if (n <= 0) return;
    // A throwaway that only carries the destination for send_packet; it does not enter conns.
    Connection target;
    target.remote = from;
    send_packet(target, buf, static_cast<size_t>(n));
    std::lock_guard lock(mu);
    ++stats.retry_packets;
}

Connection* Endpoint::Impl::accept_connection(const uint8_t* data, size_t len,
                                              const SocketAddress& from) {
    ngtcp2_pkt_hd hd;
    if (ngtcp2_accept(&hd, data, len) != 0) return nullptr;
    // Address validation: a first packet without our token gets a Retry and costs us no
    // state; only a client that receives at its address comes back with the token. So
    // forged or half-open handshakes cannot hold the handshake slots.
    if (hd.type != NGTCP2_PKT_INITIAL) return nullptr;
    if (hd.token.len == 0 || hd.token.base[0] != NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        send_retry(hd, from);
        return nullptr;
    }
    ngtcp2_cid odcid;
    // Fails if the token is older than 10 s, came from another address or was not made with our
    // secret. On success it recovers the id of the client's very first packet into odcid.
    if (ngtcp2_crypto_verify_retry_token(
            &odcid, hd.token.base, hd.token.len, retry_secret.data(), retry_secret.size(),
            hd.version, reinterpret_cast<const sockaddr*>(&from.storage), from.length, &hd.dcid,
            RETRY_TOKEN_LIFETIME, quic_now()) != 0) {
        return nullptr;
    }
    // Counted afresh over the live incoming connections. An unfinished handshake counts towards
    // both limits.
    size_t incoming = 0, handshakes = 0;
    for (auto& c : conns) {
        if (c->dead || c->is_client) continue;
        ++incoming;
        if (!c->handshake_done) ++handshakes;
    }
    // The newcomer is not in conns yet, hence >=: with max_handshakes at 4 and four unfinished, a
    // fifth is refused.
    if (incoming >= options.max_incoming_connections || handshakes >= options.max_handshakes) {
        std::lock_guard lock(mu);
        ++stats.refused_packets;
        return nullptr;
    }
    // Until it is moved into conns, any return below destroys the connection. The reference stays
    // valid after the move, because the object itself does not move.
    auto owned = std::make_unique<Connection>();
    Connection& c = *owned;
    c.endpoint = this;
    c.remote = from;
    if (!setup_tls(c, false)) return nullptr;
    ngtcp2_cid scid;
    scid.datalen = CID_LEN;
    if (!random_bytes(scid.data, scid.datalen)) return nullptr;
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local.storage), local.length},
                     {reinterpret_cast<sockaddr*>(&c.remote.storage), c.remote.length},
                     nullptr};
    ngtcp2_callbacks cb = make_callbacks(false);
    ngtcp2_settings settings = make_settings(options.handshake_timeout);
    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // One unidirectional stream per connection, nothing bidirectional.
    params.initial_max_streams_bidi = 0;
    params.initial_max_streams_uni = 1;
    params.initial_max_stream_data_uni = STREAM_WINDOW;
    params.initial_max_data = CONNECTION_WINDOW;
    params.max_idle_timeout =
        static_cast<uint64_t>(options.idle_timeout.count()) * NGTCP2_MILLISECONDS;
    // Acknowledge soon: a sender waiting on a delayed acknowledgement holds its next frames
    // (call audio among them) behind its congestion window.
    params.max_ack_delay = MAX_ACK_DELAY;
    // The client compares these ids with those it saw during the Retry and drops the connection on
    // a mismatch. hd.dcid is the id that send_retry had chosen.
    params.original_dcid = odcid;
    params.retry_scid = hd.dcid;
    params.retry_scid_present = 1;
    if (ngtcp2_conn_server_new(&c.quic, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params,
                               nullptr, &c) != 0)
        return nullptr;
    ngtcp2_conn_set_tls_native_handle(c.quic, c.tls);
    register_cid(c, scid.data, scid.datalen);
    // The client keeps using the id it picked until it hears ours.
    register_cid(c, hd.dcid.data, hd.dcid.datalen);
    conns.push_back(std::move(owned));
    update_stats();
    return &c;
}

// Moves buffers from the shared queue into chunks. With 3.5 MiB unacknowledged there is room for
// 512 KiB; as take hands out at least one buffer, a large one may exceed that.
void Endpoint::Impl::pull_outgoing(Connection& c) {
    if (c.unacked_bytes >= INFLIGHT_LIMIT) return;
    size_t room = INFLIGHT_LIMIT - c.unacked_bytes;
    if (size_t handover = c.stream_options.handover_bytes; handover > 0) {
        // With a handover limit, nothing new is taken until QUIC has accepted all it was given, so
        // an urgent buffer still waiting can go next.
        if (c.send_index < c.chunks.size()) return;
        room = std::min(room, handover);
    }
    for (auto& bytes : c.out->take(room)) {
        // write moves past chunks only as bytes are accepted, so an empty chunk at the end would
        // make the stream look busy for good.
        if (bytes.empty()) continue;
        c.unacked_bytes += bytes.size();
        c.chunks.push_back(std::move(bytes));
    }
}

// Closes if asked to, otherwise tops up the chunks, adds a keepalive if one is due, and builds
// packets until QUIC has no more, 64 are made or an error occurs.
void Endpoint::Impl::write(Connection& c) {
    if (c.dead) return;
    uint64_t now = quic_now();
    if (c.out && c.out->close_requested()) c.close_wanted = true;
    if (c.close_wanted) {
        close_now(c, 0);
        return;
    }
    if (c.out && c.handshake_done && c.stream_id >= 0) {
        pull_outgoing(c);
        // Idle means that QUIC accepted all chunks; some may still await acknowledgement.
        bool idle = c.send_index >= c.chunks.size();
        const auto& ka = c.stream_options.keepalive;
        if (idle && !ka.empty() &&
            now >= c.last_data_ts +
                       static_cast<uint64_t>(c.stream_options.keepalive_interval.count()) *
                           NGTCP2_MILLISECONDS) {
            c.unacked_bytes += ka.size();
            // Copied, since chunks owns its bytes and the original is needed again. It then
            // travels like ordinary data, and last_data_ts moves once QUIC accepts it.
            c.chunks.push_back(ka);
        }
    }
    bool blocked = false;
    // Packets of equal size go out together in one segmented send.
    tx_batch.resize(MAX_PACKETS_PER_WRITE * NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE);
    size_t batch_len = 0, batch_count = 0, segment = 0;
    auto flush = [&] {
        if (batch_count > 0) send_batch(c, tx_batch.data(), batch_len, segment, batch_count);
        batch_len = batch_count = 0;
    };
    ngtcp2_pkt_info pi{};
    for (size_t packets = 0; packets < MAX_PACKETS_PER_WRITE;) {
        ngtcp2_vec vec[MAX_VECS];
        size_t nvec = 0;
        int64_t sid = -1;
        // A duplex server's answer is a stream like a client's: it refills as QUIC drains it.
        if (c.out && c.handshake_done && c.stream_id >= 0) pull_outgoing(c);
        if (!blocked && c.stream_id >= 0 && c.send_index < c.chunks.size()) {
            sid = c.stream_id;
            // Only the first chunk can be partly written. With 400 of its 1000 bytes gone, the
            // first piece is the remaining 600 and the following chunks go in whole.
            size_t pos = c.send_pos;
            for (size_t i = c.send_index; i < c.chunks.size() && nvec < MAX_VECS; ++i) {
                vec[nvec].base = c.chunks[i].data() + pos;
                vec[nvec].len = c.chunks[i].size() - pos;
                ++nvec;
                pos = 0;
            }
        }
        // Stays -1 when a packet carries no stream data, which keeps such packets from counting as
        // data sent.
        ngtcp2_ssize accepted = -1;
        uint8_t* buf = tx_batch.data() + batch_len;
        ngtcp2_ssize n = ngtcp2_conn_writev_stream(
            c.quic, nullptr, &pi, buf, NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE, &accepted,
            NGTCP2_WRITE_STREAM_FLAG_MORE, sid, vec, nvec, now);
        // Must come before the check of n: with NGTCP2_ERR_WRITE_MORE the result is negative
        // although bytes were accepted, and skipping them here would send them twice.
        if (accepted > 0) {
            c.last_data_ts = now;
            size_t left = static_cast<size_t>(accepted);
            // With chunks of 100 and 300 bytes, send_pos 40 and 200 accepted, 60 finish the first
            // chunk and 140 go to the second: send_index rises by one and send_pos becomes 140.
            while (left > 0 && c.send_index < c.chunks.size()) {
                size_t room = c.chunks[c.send_index].size() - c.send_pos;
                size_t step = std::min(room, left);
                c.send_pos += step;
                left -= step;
                if (c.send_pos == c.chunks[c.send_index].size()) {
                    ++c.send_index;
                    c.send_pos = 0;
                }
            }
        }
        if (n < 0) {
            // The packet still has room. The next turn continues it in the same place, as neither
            // batch_len nor packets has changed.
            if (n == NGTCP2_ERR_WRITE_MORE) continue;
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                // Later turns offer no stream data but still let acknowledgements and control
                // frames out. Offering it again would bring the same error without end.
                blocked = true;
                continue;
            }
            // Packets already finished are sent before the connection is failed.
            flush();
            fail(c, static_cast<int>(n));
            return;
        }
        // Nothing to send, or congestion control allows no more for now.
        if (n == 0) break;
        size_t len = static_cast<size_t>(n);
        if (batch_count > 0 && len > segment) {
            // A larger packet cannot join: send what is there and start over with it.
            std::vector<uint8_t> pkt(buf, buf + len);
            flush();
            std::copy(pkt.begin(), pkt.end(), tx_batch.begin());
        }
        // The first packet of a batch sets the segment size for the others.
        if (batch_count == 0) segment = len;
        batch_len += len;
        ++batch_count;
        ++packets;
        // Only the last segment may be shorter.
        if (len < segment || batch_count == MAX_SEGMENTS) flush();
    }
    flush();
    // Called once after the whole burst, so ngtcp2 can pace the next one from what was sent.
    ngtcp2_conn_update_pkt_tx_time(c.quic, now);
}

}  // namespace p2p
