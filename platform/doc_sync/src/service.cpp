/*
 * Keeps a document equal across paired devices: signed changes travel both ways until the heads
 * match. The caller runs turn() again and again; it saves local changes, hands queued network
 * events to on_opened, on_frame and on_ended, then sends, asks for blobs, dials and writes the
 * peers file. A session between paired keys starts Live, while an invited one gets there through
 * Join and Welcome. Impl's sessions, peers and signatures carry no lock, so the public calls
 * belong on one thread; the Inbox is where the network side meets them.
 */
#include "doc_sync/service.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_set>

#include "base/hex.hpp"
#include "device_identity.hpp"
#include "network.hpp"
#include "peers.hpp"
#include "signatures.hpp"
#include "ticket.hpp"
#include "vesk/blobstore.hpp"

namespace doc_sync {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Not owned. The service's destructor clears it when it points at that service, so it does not
// dangle.
SyncService* running = nullptr;

}  // namespace

SyncService* running_service() {
    return running;
}
void set_running_service(SyncService* service) {
    running = service;
}

// Appends to the file name, so the copy lies beside the document: "a.doc" at second 1000 gives
// "a.doc.before-join-1000". Two calls within one second give the same name.
std::filesystem::path backup_path(const std::filesystem::path& document,
                                  std::int64_t unix_seconds) {
    auto p = document;
    p += ".before-join-" + std::to_string(unix_seconds);
    return p;
}

// One connection as the turn sees it, dialled or accepted. A session marked closing takes no more
// frames but stays in the map until its Ended event arrives and on_ended() erases it.
struct Session {
    std::uint64_t id = 0;
    wire::Key remote{};
    std::shared_ptr<p2p::OutgoingStream> out;
    bool incoming = false;
    enum class State { AwaitJoin, Joining, Live } state = State::Live;
    bool heard = false;  // a frame arrived: the peer is there
    std::vector<crdt::ChangeHash> peer_heads;
    bool have_peer_heads = false;
    std::vector<crdt::ChangeHash> announced;
    bool announced_once = false;
    std::unordered_set<crdt::ChangeHash, HashOf> sent;  // changes the peer has or is being sent
    // What the last look for missing changes was based on: while it holds, a look finds
    // nothing new, and the history is not walked again each turn.
    struct MissingBasis {
        std::vector<crdt::ChangeHash> ours, theirs, shared;
        // A change without a signature is skipped, so a new signature must count as a reason to
        // look again.
        std::size_t signatures = 0;
        bool operator==(const MissingBasis&) const = default;
    };
    std::optional<MissingBasis> missing_basis;
    std::deque<wire::Bytes> backlog;  // frames its full queue refused
    std::function<void(std::string)> join_done;
    std::shared_ptr<std::atomic<std::size_t>> limit;
    bool closing = false;
    // Paths that set closing without refuse() leave this at its default, and the next pass of
    // turn() closes their stream at once.
    Clock::time_point close_at{};  // a refusal waits for its words to leave
};

// Good for one join and held in memory only, so an invitation ends with the service that made it.
struct Invite {
    std::array<std::uint8_t, 32> secret{};
    std::int64_t expires = 0;
    bool used = false;
};

// A backoff of zero means no try since the start or since the last working connection;
// dial_peers() then applies the head start of the smaller key.
struct Dial {
    Clock::time_point next{};
    std::chrono::milliseconds backoff{0};
};

struct SyncService::Impl {
    SyncOptions options;
    std::unique_ptr<device_identity::Signer> signer;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<SyncHandler> handler;
    std::shared_ptr<p2p::Endpoint> endpoint;
    SignatureStore sigs;
    PeersFile peers;
    bool peers_dirty = false;
    Clock::time_point peers_written{};
    std::map<std::uint64_t, Session> sessions;
    std::map<wire::Key, Dial> dials;
    std::vector<Invite> invites;
    // How many of the document's changes, in its own order, sign_local() has already gone through.
    // It fits one document only and must return to zero when the document is replaced.
    std::size_t signed_upto = 0;
    bool blobs_dirty = true;
    std::set<std::string> blobs_asked;
    SyncStats stats;

    std::shared_ptr<vesk::blobstore::BlobStore> blobs() {
        if (options.blobs) return options.blobs;
        if (auto current = vesk::blobstore::current_store()) return current;
        // Nothing installed: a store that has nothing and takes nothing.
        static auto none = std::make_shared<vesk::blobstore::FsBlobStore>(
            std::filesystem::path(), 0, 0, 0, 0, std::make_shared<vesk::blobstore::Index>());
        return none;
    }

    std::filesystem::path peers_path() const { return options.data_dir / "peers.json"; }

    PeerRecord* peer(const wire::Key& k) {
        for (auto& p : peers.peers)
            if (p.key == k) return &p;
        return nullptr;
    }

    // Copies the paired keys to where accept_duplex reads them on the network side. It must run
    // after each change to the set of peers; otherwise a newly paired device would still be
    // counted as a stranger and held to the small frame limit.
    void remember_paired() {
        std::lock_guard lock(inbox->mu);
        inbox->paired.clear();
        for (auto& p : peers.peers) inbox->paired.insert(p.key);
    }

    void save_peers(bool now) {
        if (!peers_dirty) return;
        // Without now, writes are at least five seconds apart, so that frequent last_seen updates
        // do not rewrite the file each turn. The peers stay dirty and a later turn writes them.
        if (!now && Clock::now() - peers_written < std::chrono::seconds(5)) return;
        auto w = write_peers(peers_path(), peers);
        if (!w.ok()) std::fprintf(stderr, "warning: %s\n", w.message().c_str());
        peers_dirty = false;
        peers_written = Clock::now();
    }

    void send(Session& s, wire::Bytes frame) {
        stats.bytes_sent += frame.size();
        // A frame may go straight out only while the backlog is empty; otherwise it would overtake
        // older frames, and the peer could see heads before the changes they name.
        if (s.backlog.empty() && s.out->offer(frame) == p2p::OfferResult::Accepted) return;
        s.backlog.push_back(std::move(frame));
    }

    void drain_backlog(Session& s) {
        while (!s.backlog.empty()) {
            auto r = s.out->offer(s.backlog.front());
            // The front frame is removed only once accepted, so a full queue costs nothing and the
            // next turn tries the same frame again.
            if (r != p2p::OfferResult::Accepted) break;
            s.backlog.pop_front();
        }
    }

    void refuse(Session& s, const std::string& reason) {
        ++stats.refused;
        send(s, wire::encode(wire::Refused{reason}));
        // turn() does not drain a session that is closing, so this is the last chance to move the
        // refusal from the backlog to the stream.
        drain_backlog(s);
        s.closing = true;
        s.close_at = Clock::now() + std::chrono::seconds(2);
    }

    // Every change of ours that has no signature yet gets one: a change without one can only
    // be local, since received ones are stored with theirs before the document is flushed.
    void sign_local(crdt::Document& doc) {
        if (doc.change_count() == signed_upto) return;
        // With signed_upto at 10 and 12 changes in the document, only the last two are looked at.
        // Received ones among them already have their author's signature and are passed over, so
        // this device does not sign in another's name.
        for (auto& h : doc.change_hashes_from(signed_upto)) {
            if (sigs.find(h)) continue;
            auto msg = wire::signed_message(h);
            sigs.add(h, Signed{signer->public_key(), signer->sign(msg)},
                     SignatureStore::Keep::Rederivable);
        }
        signed_upto = doc.change_count();
    }

    // Signs, saves the signatures, then saves the document, and stops at the first failure. In
    // this order a crash between the steps can leave a signature without its change, but not a
    // saved change without its signature. With a null store only the signatures are saved.
    base::Result<void> flush(crdt::Document& doc, pelk_ui::persist::DocStore* store) {
        sign_local(doc);
        TRY(sigs.flush());
        if (store) TRY(store->flush());
        return base::ok();
    }

    std::shared_ptr<p2p::OutgoingStream> dial(const p2p::AddressRecord& record, std::uint64_t id,
                                              std::size_t limit_bytes, bool stranger_receiver) {
        auto limit = std::make_shared<std::atomic<std::size_t>>(limit_bytes);
        // The session entry and the receiver share one limit object, so a later store() through
        // the session reaches the reader on the network side. This creates the entry; the caller
        // still has to fill in its id, remote, stream and state.
        sessions[id].limit = limit;
        p2p::StreamOptions so;
        so.limits = {4096, 96 * 1024 * 1024};
        so.keepalive = wire::encode_ping();
        return endpoint->open_duplex(
            record, kAlpn, std::make_unique<FrameReceiver>(inbox, id, limit, stranger_receiver),
            so);
    }

    void dial_peers() {
        auto now = Clock::now();
        for (auto& p : peers.peers) {
            bool have = false;
            // A closing session does not count, so a replacement can be dialled before the old one
            // has ended.
            for (auto& [id, s] : sessions) have |= s.remote == p.key && !s.closing;
            if (have || p.addrs.empty()) continue;
            auto& d = dials[p.key];
            if (now < d.next) continue;
            // Both sides dial; the larger key holds back a little, so that they rarely cross
            // and the same changes do not travel twice.
            if (d.backoff.count() == 0 && p.key < signer->public_key()) {
                d.backoff = options.first_redial;
                d.next = now + 4 * options.first_redial;
                continue;
            }
            // With first_redial at 1 s and no answer, the smaller key dials at 0, 1, 3 and 7 s,
            // the gap doubling up to longest_redial. The larger key waits out its 4 s first, then
            // dials at 4 and 6 s.
            d.backoff = d.backoff.count() == 0 ? options.first_redial
                                               : std::min(options.longest_redial, d.backoff * 2);
            d.next = now + d.backoff;
            p2p::AddressRecord record;
            record.id.key = p.key;
            record.ip_addrs = p.addrs;
            // Ids come from the counter that accept_duplex also uses, so dialled and accepted
            // sessions cannot collide in the map.
            std::uint64_t id = inbox->next_session++;
            auto out = dial(record, id, wire::kMaxPeerFrame, false);
            Session& s = sessions[id];
            s.id = id;
            s.remote = p.key;
            s.out = out;
            s.incoming = false;
            s.state = Session::State::Live;
        }
    }

    void announce(Session& s, crdt::Document& doc) {
        auto heads = doc.heads();
        // Heads go out only when they differ from those last sent on this session. Since receiving
        // Heads leads back here, this check is what stops two idle peers from answering each other
        // for ever.
        if (s.announced_once && heads == s.announced) return;
        send(s, wire::encode(wire::Heads{heads}));
        s.announced = std::move(heads);
        s.announced_once = true;
    }

    // Sends what the peer lacks, judged by the heads it told us and the heads we last agreed on.
    void send_missing(Session& s, crdt::Document& doc) {
        // Until the peer has told its heads there is no telling what it lacks, and a guess could
        // send the whole history.
        if (!s.have_peer_heads) return;
        auto* known = peer(s.remote);
        Session::MissingBasis basis{doc.heads(), s.peer_heads,
                                    known ? known->shared_heads : std::vector<crdt::ChangeHash>{},
                                    sigs.size()};
        if (s.missing_basis == basis) return;
        s.missing_basis = basis;
        // Heads this document does not know cannot serve as a starting point, so they are left
        // out. Say both sides last agreed on S and the peer has since made X: it reports X, which
        // is unknown here, and S from the peers file becomes the base. Only changes after S are
        // sent, not the whole history.
        std::vector<crdt::ChangeHash> base;
        for (auto& h : s.peer_heads)
            if (doc.has_change(h)) base.push_back(h);
        if (known)
            for (auto& h : known->shared_heads)
                if (doc.has_change(h)) base.push_back(h);
        wire::Changes batch;
        std::size_t size = 0;
        auto ship = [&] {
            if (batch.changes.empty()) return;
            stats.changes_sent += batch.changes.size();
            send(s, wire::encode(batch));
            batch.changes.clear();
            size = 0;
        };
        for (auto& bytes : doc.changes_since(base)) {
            auto info = crdt::inspect_change(bytes);
            // The peer's heads lag behind what is already on its way; the sent set keeps those
            // changes from going out twice.
            if (!info.ok() || s.sent.count(info->hash)) continue;
            const Signed* sig = sigs.find(info->hash);
            if (!sig) continue;
            s.sent.insert(info->hash);
            size += bytes.size() + 100;
            batch.changes.push_back({sig->author, sig->signature, std::move(bytes)});
            // The size is tested after the change is added, so a frame can pass the budget by its
            // last change, and a single large change still goes out alone.
            if (size >= wire::kChangesFrameBudget ||
                batch.changes.size() >= wire::kMaxChangesPerFrame)
                ship();
        }
        // Sends the last, partly filled batch; with nothing gathered it does nothing.
        ship();
    }

    void on_changes(Session& s, wire::Changes m, crdt::Document& doc,
                    pelk_ui::persist::DocStore* store) {
        // Everything is checked before anything reaches the document.
        std::vector<crdt::ChangeHash> hashes;
        std::unordered_set<crdt::ChangeHash, HashOf> in_batch;
        for (auto& c : m.changes) {
            auto info = crdt::inspect_change(c.bytes);
            if (!info.ok()) return refuse(s, "malformed change: " + info.message());
            if (!device_identity::verify(c.author, wire::signed_message(info->hash), c.signature))
                return refuse(s, "a change is badly signed");
            // Order within the batch matters, since a hash joins in_batch only after its own
            // check. If B builds on A, then A, B passes, while B, A is refused unless the document
            // already has A.
            for (auto& d : info->deps)
                if (!in_batch.count(d) && !doc.has_change(d))
                    return refuse(s, "a change arrived before the changes it builds on");
            in_batch.insert(info->hash);
            hashes.push_back(info->hash);
        }
        std::vector<wire::Bytes> pending;
        std::vector<std::size_t> pending_index;
        std::string refusal;
        // Merges what has gathered in pending so far. Only the bytes were moved out of m.changes,
        // so author and signature can still be read there through pending_index.
        auto apply = [&] {
            if (pending.empty()) return;
            // Signatures first: a stored change always has its signature stored too.
            for (auto i : pending_index)
                sigs.add(hashes[i], {m.changes[i].author, m.changes[i].signature});
            (void)sigs.flush();
            auto r = doc.apply_changes(pending);
            if (!r.ok()) refusal = "a change could not be merged: " + r.message();
            stats.changes_received += pending.size();
            pending.clear();
            pending_index.clear();
        };
        // Membership is asked of the document as it stands at the time of the call, so the answer
        // can change after apply(). The paired peer's own changes pass without the hook; without a
        // hook nobody else's do.
        auto allowed = [&](const wire::Key& author) {
            return author == s.remote ||
                   (options.hooks.is_member && options.hooks.is_member(doc, author));
        };
        for (std::size_t i = 0; i < m.changes.size() && refusal.empty(); ++i) {
            // Marked as known to the peer, so that send_missing() does not send it back where it
            // came from.
            s.sent.insert(hashes[i]);
            if (!allowed(m.changes[i].author)) {
                apply();  // an earlier change of this batch may make the author a member
                // Say X, a member, adds Y in the first change and Y wrote the second. Y fails the
                // first test, apply() merges the change by X, and Y passes here. If Y still fails,
                // the changes before it stay merged and the rest of the batch is dropped.
                if (!allowed(m.changes[i].author)) {
                    refusal = "a change is by someone who is not a member";
                    break;
                }
            }
            pending.push_back(std::move(m.changes[i].bytes));
            pending_index.push_back(i);
        }
        apply();
        // Saving comes before announce(): the new heads tell the peer that these changes are held
        // here, which must stay true after a crash.
        auto flushed = flush(doc, store);
        if (!flushed.ok()) {
            // Not durable: no answer, so the peer sends again later.
            std::fprintf(stderr, "warning: sync could not save the document: %s\n",
                         flushed.message().c_str());
            // The next connection starts with an empty sent set on the peer's side, which lets it
            // offer these changes again.
            s.closing = true;
            return;
        }
        blobs_dirty = true;
        // The refusal waits until here so that the accepted part of the batch is saved first.
        if (!refusal.empty()) return refuse(s, refusal);
        announce(s, doc);
    }

    void on_join(Session& s, wire::Join m, crdt::Document& doc, pelk_ui::persist::DocStore* store) {
        auto now = unix_now();
        Invite* found = nullptr;
        for (auto& inv : invites)
            if (sodium_memcmp(inv.secret.data(), m.secret.data(), 32) == 0) found = &inv;
        if (!found || found->used || found->expires < now)
            return refuse(s,
                          "this invitation is not valid: it is unknown, already used or expired");
        auto record = p2p::address_record_from_json(m.record_json);
        // The addresses in the record are about to be stored under the key of this connection, so
        // both must name the same device.
        if (!record.ok() || record->id.key != s.remote)
            return refuse(s, "the join request names another device");
        // Spent before the document is touched: if saving fails below, the joiner needs a new
        // invitation.
        found->used = true;
        if (options.hooks.admit) options.hooks.admit(doc, s.remote, m.name);
        // The admission is saved before the Welcome goes out, so the joiner cannot hold a
        // membership that this device forgets in a crash.
        auto flushed = flush(doc, store);
        if (!flushed.ok()) return refuse(s, "the inviter cannot save its document");
        PeerRecord* p = peer(s.remote);
        // A device that joins again updates its old record, which keeps one record per key.
        if (!p) p = &peers.peers.emplace_back();
        p->key = s.remote;
        p->name = m.name;
        p->addrs = record->ip_addrs;
        p->last_seen = now;
        p->shared_heads = doc.heads();
        peers_dirty = true;
        save_peers(true);
        remember_paired();
        wire::Welcome w;
        w.snapshot = doc.save();
        w.name = options.device_name;
        for (auto& [h, sig] : sigs.all()) {
            // Both lists grow together: entry i of one belongs to entry i of the other. The bytes
            // stay empty because the snapshot carries the changes.
            w.hashes.push_back(h);
            w.signatures.push_back({sig.author, sig.signature, {}});
        }
        send(s, wire::encode(w));
        s.state = Session::State::Live;
        // The session was accepted under the stranger's limit. The receiver reads the new value
        // with its next data, so larger frames are taken from then on without reconnecting.
        if (s.limit) s.limit->store(wire::kMaxPeerFrame);
        // The snapshot holds the whole history; without this, send_missing() could send changes
        // again that the Welcome already carries.
        for (auto& h : doc.change_hashes_from(0)) s.sent.insert(h);
        announce(s, doc);
    }

    // Replaces this device's document with the inviter's. The snapshot is loaded, the old file
    // copied and the signatures replaced before doc is assigned, and a failure in one of these
    // steps returns with doc as it was. Success is not reported here: join_done stays set until
    // turn() sees both sides at the same heads.
    void on_welcome(Session& s, wire::Welcome m, crdt::Document& doc,
                    pelk_ui::persist::DocStore* store) {
        auto finish = [&](std::string text) {
            // The callback is moved out before it runs, so it is called once and on_ended() does
            // not report a second result.
            if (auto done = std::move(s.join_done)) done(std::move(text));
            s.join_done = nullptr;
        };
        auto loaded = crdt::Document::load(m.snapshot);
        if (!loaded.ok()) {
            s.closing = true;
            return finish("the inviter's document could not be read: " + loaded.message());
        }
        std::unordered_map<crdt::ChangeHash, Signed, HashOf> verified;
        for (std::size_t i = 0; i < m.hashes.size(); ++i) {
            auto& sg = m.signatures[i];
            if (device_identity::verify(sg.author, wire::signed_message(m.hashes[i]), sg.signature))
                verified[m.hashes[i]] = {sg.author, sg.signature};
        }
        if (store && !store->path().empty() && std::filesystem::exists(store->path())) {
            (void)store->flush();
            std::error_code ec;
            std::filesystem::copy_file(store->path(), backup_path(store->path(), unix_now()),
                                       std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) {
                s.closing = true;
                return finish("cannot keep a backup of this device's document: " + ec.message());
            }
        }
        auto replaced = sigs.replace(std::move(verified));
        if (!replaced.ok()) {
            s.closing = true;
            return finish("cannot save the signatures: " + replaced.message());
        }
        doc = std::move(loaded).value();
        // The count belonged to the old document; from zero, sign_local() goes through the new one
        // from its first change.
        signed_upto = 0;
        if (store) {
            auto c = store->compact();
            if (!c.ok()) return finish("cannot save the joined document: " + c.message());
        }
        PeerRecord* p = peer(s.remote);
        if (!p) p = &peers.peers.emplace_back();
        p->key = s.remote;
        p->name = m.name;
        p->last_seen = unix_now();
        p->shared_heads = doc.heads();
        peers_dirty = true;
        save_peers(true);
        remember_paired();
        s.state = Session::State::Live;
        // Replaces the limit that join() set for the Welcome with the one for paired peers.
        s.limit->store(wire::kMaxPeerFrame);
        for (auto& h : doc.change_hashes_from(0)) s.sent.insert(h);
        blobs_dirty = true;
        announce(s, doc);
    }

    // Needs a frame of at least one byte: the first is the type, the rest the body. The session's
    // state decides before the type does, so Changes or Heads from a device that has not joined
    // never reach the document.
    void on_frame(Session& s, const wire::Bytes& frame, crdt::Document& doc,
                  pelk_ui::persist::DocStore* store) {
        auto type = static_cast<wire::Type>(frame[0]);
        std::span<const std::uint8_t> body(frame.data() + 1, frame.size() - 1);
        s.heard = true;
        if (s.state == Session::State::AwaitJoin) {
            if (type != wire::Type::Join) return refuse(s, "this device is not paired with yours");
            auto m = wire::decode_join(body);
            if (!m.ok()) return refuse(s, m.message());
            return on_join(s, std::move(m).value(), doc, store);
        }
        if (s.state == Session::State::Joining) {
            if (type == wire::Type::Refused) {
                auto m = wire::decode_refused(body);
                if (s.join_done)
                    s.join_done("refused: " +
                                (m.ok() ? m->reason : std::string("no reason given")));
                s.join_done = nullptr;
                s.closing = true;
                return;
            }
            // Other frames are passed over while the Welcome is awaited, and the join goes on.
            if (type != wire::Type::Welcome) return;
            auto m = wire::decode_welcome(body);
            if (!m.ok()) {
                if (s.join_done) s.join_done(m.message());
                s.join_done = nullptr;
                s.closing = true;
                return;
            }
            return on_welcome(s, std::move(m).value(), doc, store);
        }
        switch (type) {
            case wire::Type::Heads: {
                auto m = wire::decode_heads(body);
                if (!m.ok()) return refuse(s, m.message());
                s.peer_heads = std::move(m->heads);
                s.have_peer_heads = true;
                // Changes are queued before our heads, so the peer can already have them when it
                // reads what we hold.
                send_missing(s, doc);
                announce(s, doc);
                return;
            }
            case wire::Type::Changes: {
                auto m = wire::decode_changes(body);
                if (!m.ok()) return refuse(s, m.message());
                return on_changes(s, std::move(m).value(), doc, store);
            }
            case wire::Type::WantBlobs: {
                auto m = wire::decode_want_blobs(body);
                if (!m.ok()) return refuse(s, m.message());
                for (auto& key : m->keys)
                    if (auto bytes = blobs()->get(key))
                        send(s, wire::encode(wire::Blob{key, std::move(*bytes)}));
                return;
            }
            case wire::Type::Blob: {
                auto m = wire::decode_blob(body);
                if (!m.ok()) return refuse(s, m.message());
                // Content-addressed: bytes that are not the key's are refused by the store.
                if (blobs()->put_checked(m->key, m->bytes).ok()) ++stats.blobs_received;
                // Forgotten even when the store refused the bytes, so that a later look may ask
                // for the key again.
                blobs_asked.erase(m->key);
                return;
            }
            case wire::Type::Refused: {
                auto m = wire::decode_refused(body);
                std::fprintf(stderr, "warning: a peer refused this device's sync: %s\n",
                             m.ok() ? m->reason.c_str() : "no reason given");
                s.closing = true;
                return;
            }
            case wire::Type::Ping:
                return;
            default:
                return refuse(s, "unknown message type");
        }
    }

    void on_opened(Event& e, crdt::Document& doc) {
        bool paired = peer(e.remote) != nullptr;
        // One session per peer: when both dialled, the one dialled by the smaller key stays. A
        // dial of ours still without a connection yields: the peer may have come back at a new
        // address, where that dial never arrives, while its own call already did.
        if (paired) {
            for (auto& [id, other] : sessions) {
                if (other.remote != e.remote || other.closing) continue;
                // Take keys A < B that have both dialled. A sees the call from B, finds its own
                // connected dial and keeps it. B sees the call from A, and since B < A is false it
                // drops its own dial. Both end up with the one A made.
                bool ours_stays = !other.incoming && other.out->was_connected() &&
                                  signer->public_key() < e.remote;
                if (ours_stays) {
                    e.reply->close();
                    // No entry is made for this session, so its later frames and its Ended find
                    // nothing in the map and are dropped.
                    return;
                }
                other.out->close();
                other.closing = true;
            }
        }
        Session& s = sessions[e.session];
        s.id = e.session;
        s.remote = e.remote;
        s.out = e.reply;
        s.incoming = true;
        s.limit = handler->limit_of(e.session);
        s.state = paired ? Session::State::Live : Session::State::AwaitJoin;
        // A stranger is told nothing about the document, not even its heads, before its Join is
        // accepted.
        if (paired) announce(s, doc);
    }

    void on_ended(std::uint64_t id) {
        auto it = sessions.find(id);
        if (it == sessions.end()) return;
        Session& s = it->second;
        // Still set here means that the join neither succeeded nor was refused, so the caller gets
        // its answer now.
        if (s.join_done) {
            std::string why = s.out ? s.out->failure() : "";
            s.join_done("cannot reach the inviter" + (why.empty() ? std::string() : ": " + why));
        }
        // A dial that reached nobody keeps its growing backoff. One that was heard starts afresh:
        // last_seen is updated and the next try comes after first_redial.
        if (s.heard) {
            if (auto* p = peer(s.remote)) {
                p->last_seen = unix_now();
                peers_dirty = true;
            }
            // Lost after it worked: try again soon.
            dials[s.remote] =
                Dial{Clock::now() + options.first_redial, std::chrono::milliseconds(0)};
        }
        sessions.erase(it);
    }

    void ask_for_blobs(crdt::Document& doc) {
        if (!blobs_dirty || !options.hooks.blob_references) return;
        bool any_live = false;
        for (auto& [id, s] : sessions)
            any_live |= s.state == Session::State::Live && s.heard && !s.closing;
        // blobs_dirty stays set while nobody is there to ask, so the look happens once a peer has
        // been heard.
        if (!any_live) return;
        blobs_dirty = false;
        wire::WantBlobs want;
        for (auto& key : options.hooks.blob_references(doc)) {
            if (want.keys.size() >= wire::kMaxWants) break;
            // A key already asked for is not asked again until a Blob frame for it arrives; each
            // incoming change would otherwise repeat the request.
            if (!vesk::blobstore::is_valid_key(key) || blobs()->has(key) || blobs_asked.count(key))
                continue;
            blobs_asked.insert(key);
            want.keys.push_back(key);
        }
        if (want.keys.empty()) return;
        auto frame = wire::encode(want);
        // The same request goes to each live session, since there is no telling which peer has a
        // blob; a second copy may therefore arrive.
        for (auto& [id, s] : sessions)
            if (s.state == Session::State::Live && !s.closing) send(s, frame);
    }
};

base::Result<std::unique_ptr<SyncService>> SyncService::start(SyncOptions options) {
    auto impl = std::make_unique<Impl>();
    std::filesystem::path key_file = options.key_file;
    if (key_file.empty()) {
        TRY_ASSIGN(key_file, device_identity::unix::default_key_file());
    }
    TRY_ASSIGN(auto signer, device_identity::open_signer_from(key_file));
    impl->signer = std::make_unique<device_identity::Signer>(std::move(signer));
    if (options.device_name.empty()) {
        auto identity = device_identity::unix::load_from(key_file);
        options.device_name = identity.ok() ? identity->device_name : "device";
    }
    TRY_ASSIGN(impl->sigs, SignatureStore::open(options.data_dir / "doc-signatures"));
    TRY_ASSIGN(impl->peers, read_peers(options.data_dir / "peers.json"));
    // The callback, the handler and the paired keys are in place before the endpoint is bound,
    // because connections can arrive from then on. It is read here because options is moved away
    // two lines down.
    impl->inbox->wake = options.wake;
    impl->handler = std::make_shared<SyncHandler>(impl->inbox);
    impl->options = std::move(options);
    impl->remember_paired();

    p2p::EndpointKey key;
    key.id.key = impl->signer->public_key();
    // The callback keeps a plain pointer. Impl lives on the heap and does not move when its owner
    // does, and the destructor lets go of the endpoint while the signer still exists.
    Impl* raw = impl.get();
    key.sign = [raw](std::span<const uint8_t> m) { return raw->signer->sign(m); };
    auto ep_options = impl->options.endpoint;
    // The port kept from the last run, so that peers' stored addresses stay right; any port
    // when it is taken.
    if (ep_options.port == 0) ep_options.port = impl->peers.port;
    auto bound = p2p::Endpoint::bind_with_key(ep_options, {{kAlpn, impl->handler}}, key);
    // Falls back only when the port came from the peers file. If the caller named a port and it is
    // taken, the start fails, since another port would not be what was asked for.
    if (!bound.ok() && ep_options.port != 0 && impl->options.endpoint.port == 0) {
        ep_options.port = 0;
        bound = p2p::Endpoint::bind_with_key(ep_options, {{kAlpn, impl->handler}}, key);
    }
    if (!bound.ok()) return base::error("cannot start document sync: " + bound.message());
    impl->endpoint = std::move(bound).value();
    // A changed port is saved at once, so the next start tries the one that peers were told last.
    if (impl->peers.port != impl->endpoint->port()) {
        impl->peers.port = impl->endpoint->port();
        impl->peers_dirty = true;
        impl->save_peers(true);
    }
    return std::unique_ptr<SyncService>(new SyncService(std::move(impl)));
}

SyncService::SyncService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SyncService::~SyncService() {
    if (running == this) running = nullptr;
    // Writes what the five-second spacing was still holding back.
    impl_->save_peers(true);
    impl_->endpoint.reset();
}

// One round of work on the caller's thread. The join callback can run from in here, as can the
// hooks. A null store leaves the document unsaved but still syncs it.
void SyncService::turn(crdt::Document& doc, pelk_ui::persist::DocStore* store) {
    auto& d = *impl_;
    // Local changes are signed and saved before anything goes out.
    auto flushed = d.flush(doc, store);
    if (!flushed.ok()) std::fprintf(stderr, "warning: %s\n", flushed.message().c_str());
    // At most 256 events a turn, so a busy peer cannot hold the caller for long.
    for (int budget = 0; budget < 256; ++budget) {
        Event e;
        {
            std::lock_guard lock(d.inbox->mu);
            if (d.inbox->events.empty()) break;
            e = std::move(d.inbox->events.front());
            d.inbox->events.pop_front();
            // Gives the frame's bytes back to the queue's limit. The lock is released before the
            // event is handled, so the network side can go on queueing during a slow merge.
            d.inbox->bytes -= e.frame.size();
        }
        if (e.kind == Event::Kind::Opened) {
            d.on_opened(e, doc);
        } else if (e.kind == Event::Kind::Ended) {
            d.on_ended(e.session);
        } else if (auto it = d.sessions.find(e.session);
                   it != d.sessions.end() && !it->second.closing) {
            d.on_frame(it->second, e.frame, doc, store);
        }
    }
    {
        std::lock_guard lock(d.inbox->mu);
        // The budget ran out with events left. Perhaps no new event will come to cause another
        // turn, so this asks for one.
        if (!d.inbox->events.empty() && d.inbox->wake) d.inbox->wake();
    }
    (void)d.flush(doc, store);
    for (auto& [id, s] : d.sessions) {
        if (s.closing) {
            // The entry is not erased here; closing the stream brings an Ended event, and that
            // removes it.
            if (Clock::now() >= s.close_at) s.out->close();
            continue;
        }
        if (s.state != Session::State::Live) continue;
        d.send_missing(s, doc);
        d.announce(s, doc);
        d.drain_backlog(s);
        // Equal heads mean that both sides hold the same history, the one moment when shared_heads
        // may move forward. send_missing() later starts from them when the peer reports heads
        // unknown here.
        if (s.have_peer_heads && s.peer_heads == doc.heads()) {
            if (auto* p = d.peer(s.remote); p && p->shared_heads != s.peer_heads) {
                p->shared_heads = s.peer_heads;
                p->last_seen = unix_now();
                d.peers_dirty = true;
            }
            if (s.join_done) {
                s.join_done("ok");
                s.join_done = nullptr;
            }
        }
    }
    d.ask_for_blobs(doc);
    d.dial_peers();
    auto now = unix_now();
    // The same test as in on_join(): with expires at 1600 an invitation still works in second 1600
    // and is dropped in 1601.
    std::erase_if(d.invites, [&](const Invite& i) { return i.used || i.expires < now; });
    d.save_peers(false);
}

// The ticket holds all that the joiner needs: where to dial, whom to expect there and the secret
// to show. The same secret stays in invites for on_join() to find.
std::string SyncService::invite() {
    Invite inv;
    randombytes_buf(inv.secret.data(), inv.secret.size());
    inv.expires = unix_now() + impl_->options.invite_lifetime.count();
    impl_->invites.push_back(inv);
    Ticket t{impl_->endpoint->address_record(), inv.secret, inv.expires};
    return encode_ticket(t);
}

// Bad text, an expired ticket and this device's own ticket call done before join() returns.
// Otherwise done is kept in the session and called from a later turn().
void SyncService::join(const std::string& text, std::function<void(std::string)> done) {
    auto& d = *impl_;
    auto ticket = decode_ticket(text);
    if (!ticket.ok()) return done(ticket.message());
    if (ticket->expires < unix_now()) return done("this invitation has expired");
    if (ticket->inviter.id.key == d.signer->public_key())
        return done("this invitation is this device's own");
    std::uint64_t id = d.inbox->next_session++;
    auto out = d.dial(ticket->inviter, id, wire::kMaxWelcomeFrame, false);
    Session& s = d.sessions[id];
    s.id = id;
    s.remote = ticket->inviter.id.key;
    s.out = out;
    s.state = Session::State::Joining;
    s.join_done = std::move(done);
    // The Join needs no established connection: the stream takes it now or it waits in the
    // backlog. It carries this device's own address record, which the inviter stores for dialling
    // back.
    d.send(s, wire::encode(wire::Join{ticket->secret, d.options.device_name,
                                      p2p::to_json(address_record())}));
}

std::vector<PeerStatus> SyncService::peers() const {
    std::vector<PeerStatus> out;
    for (auto& p : impl_->peers.peers) {
        PeerStatus st{base::hex_lower(p.key), p.name, p.last_seen, false};
        // A dialled session exists before anyone has answered, so it counts as connected only
        // after a frame was heard.
        for (auto& [id, s] : impl_->sessions)
            st.connected |=
                s.remote == p.key && s.heard && !s.closing && s.state == Session::State::Live;
        out.push_back(std::move(st));
    }
    return out;
}

const p2p::EndpointId& SyncService::id() const {
    return impl_->endpoint->id();
}
p2p::AddressRecord SyncService::address_record() const {
    return impl_->endpoint->address_record();
}
SyncStats SyncService::stats() const {
    return impl_->stats;
}

// Speaks only of peers that are live and have been heard; with none of those it returns true.
bool SyncService::in_sync_with_all(crdt::Document& doc) {
    auto heads = doc.heads();
    for (auto& [id, s] : impl_->sessions) {
        if (s.state != Session::State::Live || s.closing || !s.heard) continue;
        // A peer that has not yet told its heads counts as out of sync.
        if (!s.have_peer_heads || s.peer_heads != heads) return false;
    }
    return true;
}

}  // namespace doc_sync
