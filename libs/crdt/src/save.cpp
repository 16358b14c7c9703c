// Save and load: a snapshot holds the actor table and every change in a compact form (actors
// and dependencies by index), deflated; the change bytes and their hashes are rebuilt on load.

#include <zlib.h>

#include <gnutls/crypto.h>

#include <cstring>

#include "crdt/document.hpp"
#include "impl.hpp"

namespace crdt {

namespace {

using detail::Reader;
using detail::Writer;

constexpr std::uint8_t kSnapshotMagic[4] = {'P', 'K', 'D', 'S'};
constexpr std::uint8_t kIncrementalMagic[4] = {'P', 'K', 'D', 'I'};
constexpr std::uint8_t kIncrementalVersion = 1;
constexpr std::uint8_t kDeflated = 1;
constexpr std::size_t kMaxInflated = std::size_t{1} << 32;

bool has_magic(std::span<const std::uint8_t> b, const std::uint8_t (&m)[4]) {
    return b.size() >= 4 && std::memcmp(b.data(), m, 4) == 0;
}

struct Snapshot {
    std::vector<ActorId> actors;
    std::vector<Bytes> changes;  // canonical change bytes, in causal order
    std::vector<ChangeHash> heads;
};

Result<Snapshot> decode_snapshot(std::span<const std::uint8_t> bytes) {
    Reader outer(bytes.subspan(4));
    if (outer.byte() != detail::kSnapshotVersion) return base::error("unsupported document version");
    std::uint8_t flags = outer.byte();
    std::uint64_t raw_len = outer.uleb();
    auto packed = outer.take(outer.remaining());
    if (outer.bad() || (flags & ~kDeflated)) return base::error("damaged document header");
    Bytes inflated;
    std::span<const std::uint8_t> payload = packed;
    if (flags & kDeflated) {
        if (raw_len > kMaxInflated || raw_len > packed.size() * 1100 + 64) return base::error("damaged document");
        inflated.resize(raw_len);
        uLongf out_len = raw_len;
        if (uncompress(inflated.data(), &out_len, packed.data(), packed.size()) != Z_OK || out_len != raw_len)
            return base::error("damaged document data");
        payload = inflated;
    }
    Reader r(payload);
    Snapshot s;
    std::uint64_t nactors = r.count(2);
    for (std::uint64_t i = 0; i < nactors && !r.bad(); ++i) {
        auto a = r.bytes();
        if (a.empty() || a.size() > 255) r.fail();
        s.actors.emplace_back(a.begin(), a.end());
    }
    std::uint64_t nchanges = r.count(6);
    std::vector<ChangeHash> hashes;
    std::vector<std::uint64_t> seqs(s.actors.size(), 0);
    for (std::uint64_t i = 0; i < nchanges && !r.bad(); ++i) {
        std::uint64_t actor = r.uleb();
        std::uint64_t start_op = r.uleb();
        std::int64_t time = r.sleb();
        std::uint64_t ndeps = r.count(1);
        std::vector<ChangeHash> deps;
        for (std::uint64_t k = 0; k < ndeps && !r.bad(); ++k) {
            std::uint64_t back = r.uleb();
            if (back == 0 || back > i) r.fail();
            else deps.push_back(hashes[i - back]);
        }
        std::uint64_t nextra = r.count(1);
        std::vector<const ActorId*> extras;
        for (std::uint64_t k = 0; k < nextra && !r.bad(); ++k) {
            std::uint64_t e = r.uleb();
            if (e >= s.actors.size() || e == actor) r.fail();
            else extras.push_back(&s.actors[e]);
        }
        auto body = r.bytes();
        if (r.bad() || actor >= s.actors.size()) return base::error("damaged document changes");
        Bytes change;
        change.reserve(body.size() + 64 + 32 * deps.size());
        Writer w(change);
        detail::write_change_header(w, s.actors[actor], ++seqs[actor], start_op, time, deps, extras);
        w.raw(body.data(), body.size());
        hashes.push_back(detail::sha256(change));
        s.changes.push_back(std::move(change));
    }
    std::uint64_t nheads = r.count(32);
    for (std::uint64_t i = 0; i < nheads && !r.bad(); ++i) {
        auto h = r.take(32);
        if (h.size() == 32) std::memcpy(s.heads.emplace_back().data(), h.data(), 32);
    }
    if (r.bad() || !r.done()) return base::error("damaged document data");
    return s;
}

Result<std::vector<Bytes>> decode_incremental(std::span<const std::uint8_t> bytes) {
    Reader r(bytes.subspan(4));
    if (r.byte() != kIncrementalVersion) return base::error("unsupported change data version");
    std::uint64_t n = r.count(2);
    std::vector<Bytes> out;
    for (std::uint64_t i = 0; i < n && !r.bad(); ++i) {
        auto c = r.bytes();
        out.emplace_back(c.begin(), c.end());
    }
    if (r.bad() || !r.done()) return base::error("damaged change data");
    return out;
}

Result<std::vector<Bytes>> decode_any(std::span<const std::uint8_t> bytes) {
    if (has_magic(bytes, kIncrementalMagic)) return decode_incremental(bytes);
    if (has_magic(bytes, kSnapshotMagic)) {
        TRY_ASSIGN(auto s, decode_snapshot(bytes));
        return std::move(s.changes);
    }
    return base::error("not document data");
}

}  // namespace

Bytes Document::save() {
    commit();
    auto& d = *impl_;
    Bytes payload;
    Writer w(payload);
    w.uleb(d.actors.size());
    for (auto& a : d.actors) w.bytes(a);
    w.uleb(d.changes.size());
    for (std::size_t i = 0; i < d.changes.size(); ++i) {
        auto& c = d.changes[i];
        w.uleb(c.actor);
        w.uleb(c.start_op);
        w.sleb(c.time);
        // Dependencies and actors in the order the change's own bytes list them.
        w.uleb(c.deps.size());
        for (auto dep : c.deps) w.uleb(i - dep);
        w.uleb(c.extras.size());
        for (auto e : c.extras) w.uleb(e);
        w.bytes(c.bytes.subspan(c.body_offset));
    }
    w.uleb(d.heads.size());
    for (auto h : d.heads) w.raw(d.changes[h].hash.data(), 32);

    Bytes out(kSnapshotMagic, kSnapshotMagic + 4);
    Writer o(out);
    o.byte(detail::kSnapshotVersion);
    o.byte(kDeflated);
    o.uleb(payload.size());
    std::size_t at = out.size();
    uLongf packed = compressBound(payload.size());
    out.resize(at + packed);
    // Level 3: twice as fast as the default for a file about a tenth larger; the store writes
    // a snapshot at every compaction.
    if (compress2(out.data() + at, &packed, payload.data(), payload.size(), 3) == Z_OK) {
        out.resize(at + packed);
    } else {  // out of memory in zlib: store the payload as it is
        out.resize(4);
        Writer plain(out);
        plain.byte(detail::kSnapshotVersion);
        plain.byte(0);
        plain.uleb(payload.size());
        out.insert(out.end(), payload.begin(), payload.end());
    }
    d.saved_upto = d.changes.size();
    return out;
}

Bytes Document::save_incremental() {
    commit();
    auto& d = *impl_;
    if (d.saved_upto >= d.changes.size()) return {};
    Bytes out = save_changes_from(d.saved_upto);
    d.saved_upto = d.changes.size();
    return out;
}

std::size_t Document::change_count() {
    commit();
    return impl_->changes.size();
}

Bytes Document::save_changes_from(std::size_t first) {
    commit();
    auto& d = *impl_;
    Bytes out(kIncrementalMagic, kIncrementalMagic + 4);
    Writer w(out);
    w.byte(kIncrementalVersion);
    std::size_t n = first < d.changes.size() ? d.changes.size() - first : 0;
    w.uleb(n);
    for (std::size_t i = d.changes.size() - n; i < d.changes.size(); ++i) w.bytes(d.changes[i].bytes);
    return out;
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
    Document doc;
    if (has_magic(bytes, kIncrementalMagic)) {
        TRY(doc.load_incremental(bytes));
        return doc;
    }
    if (!has_magic(bytes, kSnapshotMagic)) return base::error("not a document");
    TRY_ASSIGN(auto snap, decode_snapshot(bytes));
    ActorId self = doc.actor();
    doc.impl_ = std::make_unique<Impl>();
    auto& d = *doc.impl_;
    for (auto& a : snap.actors) {
        if (d.actor_index(a) != d.actors.size() - 1) return base::error("damaged document: repeated actor");
    }
    d.logging = false;
    d.changes.reserve(snap.changes.size());
    d.by_hash.reserve(snap.changes.size(), [&d](std::uint32_t i) -> const ChangeHash& { return d.changes[i].hash; });
    for (auto& c : snap.changes) {
        bool applied = false;
        auto hash = detail::sha256(c);
        TRY(d.apply_change_bytes(c, hash, applied));
        if (!applied) return base::error("damaged document: change out of order");
    }
    d.logging = true;
    if (d.head_hashes() != snap.heads) return base::error("damaged document: heads differ");
    d.self = d.actor_index(self);
    d.saved_upto = d.changes.size();
    return doc;
}

Result<void> Document::load_incremental(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return base::ok();
    TRY_ASSIGN(auto changes, decode_any(bytes));
    return apply_changes(changes);
}

}  // namespace crdt
