// Save and load: a snapshot holds the actor table and every change in a compact form (actors
// and dependencies by index), deflated; the change bytes and their hashes are rebuilt on load.

#include <zlib.h>

#include <gnutls/crypto.h>

#include <malloc.h>

#include <cstring>
#include <future>
#include <system_error>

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

bool has_magic(std::span<const std::uint8_t> b, const std::uint8_t (&m)[4]) {
    return b.size() >= 4 && std::memcmp(b.data(), m, 4) == 0;
}

// One change of a snapshot as the walk meets it: its canonical bytes (rebuilt from the compact
// form, valid until the next change) and where its body lies in the payload.
struct SnapshotChange {
    std::uint32_t actor = 0;
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::int64_t time = 0;
    std::span<const std::uint32_t> deps;    // earlier changes of the snapshot, by position
    std::span<const std::uint32_t> extras;  // actor positions
    std::span<const std::uint8_t> bytes;
    std::span<const std::uint8_t> body;  // within the payload
    // The change's hash; a large change's is worked out on another thread meanwhile.
    const ChangeHash& hash() {
        if (pending.valid()) hash_ = pending.get();
        return hash_;
    }
    ChangeHash hash_{};
    std::future<ChangeHash> pending;
};

// A change this large (the chat writes a whole seeded history in one) is hashed on another
// thread while its operations are applied.
constexpr std::size_t kHashAside = 256 * 1024;

struct SnapshotWalk {
    Bytes inflated;                         // the payload, when the snapshot is deflated
    std::span<const std::uint8_t> packed;   // the payload as stored
    std::span<const std::uint8_t> payload;  // the payload to read
    std::uint64_t raw_size = 0;
    bool deflated = false;
    std::vector<ActorId> actors;
    std::vector<ChangeHash> heads;
    // Set by a caller that compares the heads' hashes with `heads`: every change's bytes go
    // into its hash and a head's hash covers every change before it, so the payload's own
    // checksum need not be read.
    bool heads_checked = false;
    // Cleared by a caller that reads no change's canonical bytes (`bytes` is then empty for
    // a large change).
    bool keep_bytes = true;
};

// Reads a snapshot: its actors and the number of changes, handed to `start`, then each change
// in causal order, handed to `each`.
template <typename Start, typename Each>
Result<void> walk_snapshot(std::span<const std::uint8_t> bytes, SnapshotWalk& s, Start&& start,
                           Each&& each) {
    Reader outer(bytes.subspan(4));
    if (outer.byte() != detail::kSnapshotVersion)
        return base::error("unsupported document version");
    std::uint8_t flags = outer.byte();
    std::uint64_t raw_len = outer.uleb();
    auto packed = outer.take(outer.remaining());
    if (outer.bad() || (flags & ~kDeflated)) return base::error("damaged document header");
    s.packed = packed;
    s.payload = packed;
    s.raw_size = raw_len;
    s.deflated = flags & kDeflated;
    if (s.deflated) {
        TRY(detail::inflate(packed, raw_len, s.inflated, !s.heads_checked));
        s.payload = s.inflated;
    }
    // The history keeps offsets into the payload in 32 bits.
    if (s.payload.size() > 0xffffffffu) return base::error("document too large");
    Reader r(s.payload);
    std::uint64_t nactors = r.count(2);
    for (std::uint64_t i = 0; i < nactors && !r.bad(); ++i) {
        auto a = r.bytes();
        if (a.empty() || a.size() > 255) r.fail();
        s.actors.emplace_back(a.begin(), a.end());
    }
    std::uint64_t nchanges = r.count(6);
    if (r.bad()) return base::error("damaged document data");
    TRY(start(nchanges));
    std::vector<ChangeHash> hashes;
    hashes.reserve(nchanges);
    std::vector<std::uint64_t> seqs(s.actors.size(), 0);
    std::vector<ChangeHash> deps;
    std::vector<std::uint32_t> dep_at, extra_at;
    std::vector<const ActorId*> extras;
    Bytes change;
    SnapshotChange c;
    for (std::uint64_t i = 0; i < nchanges && !r.bad(); ++i) {
        std::uint64_t actor = r.uleb();
        c.start_op = r.uleb();
        c.time = r.sleb();
        std::uint64_t ndeps = r.count(1);
        deps.clear();
        dep_at.clear();
        for (std::uint64_t k = 0; k < ndeps && !r.bad(); ++k) {
            std::uint64_t back = r.uleb();
            if (back == 0 || back > i) {
                r.fail();
            } else {
                deps.push_back(hashes[i - back]);
                dep_at.push_back(static_cast<std::uint32_t>(i - back));
            }
        }
        std::uint64_t nextra = r.count(1);
        extras.clear();
        extra_at.clear();
        for (std::uint64_t k = 0; k < nextra && !r.bad(); ++k) {
            std::uint64_t e = r.uleb();
            if (e >= s.actors.size() || e == actor) {
                r.fail();
            } else {
                extras.push_back(&s.actors[e]);
                extra_at.push_back(static_cast<std::uint32_t>(e));
            }
        }
        c.body = r.bytes();
        if (r.bad() || actor >= s.actors.size()) return base::error("damaged document changes");
        c.actor = static_cast<std::uint32_t>(actor);
        c.seq = ++seqs[actor];
        change.clear();
        Writer w(change);
        detail::write_change_header(w, s.actors[actor], c.seq, c.start_op, c.time, deps, extras);
        // The body of a large change stays where it is in the payload when no one reads
        // the change's bytes: it is hashed after the header, not copied behind it.
        std::span<const std::uint8_t> tail;
        if (s.keep_bytes || c.body.size() < kHashAside) {
            w.raw(c.body.data(), c.body.size());
            c.bytes = change;
        } else {
            tail = c.body;
            c.bytes = {};
        }
        auto hash = [&change, tail] {
            return tail.empty() ? detail::sha256(change) : detail::sha256(change, tail);
        };
        if (change.size() + tail.size() >= kHashAside) {
            try {
                c.pending = std::async(std::launch::async, hash);
            } catch (const std::system_error&) {  // no thread to be had: hashed here
            }
        }
        if (!c.pending.valid()) c.hash_ = hash();
        c.deps = dep_at;
        c.extras = extra_at;
        Result<void> done = each(c);
        // The change's bytes stay until its hash is done, on every path.
        hashes.push_back(c.hash());
        TRY(done);
    }
    std::uint64_t nheads = r.count(32);
    for (std::uint64_t i = 0; i < nheads && !r.bad(); ++i) {
        auto h = r.take(32);
        if (h.size() == 32) std::memcpy(s.heads.emplace_back().data(), h.data(), 32);
    }
    if (r.bad() || !r.done()) return base::error("damaged document data");
    return base::ok();
}

// The changes of a snapshot as canonical bytes (for appending a whole save to a document).
Result<std::vector<Bytes>> decode_snapshot(std::span<const std::uint8_t> bytes) {
    SnapshotWalk walk;
    std::vector<Bytes> changes;
    auto start = [&](std::uint64_t n) -> Result<void> {
        changes.reserve(n);
        return base::ok();
    };
    TRY(walk_snapshot(bytes, walk, start, [&](const SnapshotChange& c) -> Result<void> {
        changes.emplace_back(c.bytes.begin(), c.bytes.end());
        return base::ok();
    }));
    return changes;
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
    if (has_magic(bytes, kSnapshotMagic)) return decode_snapshot(bytes);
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
        w.uleb(c.ndeps);
        for (auto dep : c.deps()) w.uleb(i - dep);
        w.uleb(c.nextras);
        for (auto e : c.extras()) w.uleb(e);
        w.bytes(d.body_of(static_cast<std::uint32_t>(i)));
    }
    d.end_history_read(true);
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
    for (std::size_t i = d.changes.size() - n; i < d.changes.size(); ++i)
        w.bytes(d.encoded(static_cast<std::uint32_t>(i)));
    d.end_history_read();
    return out;
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
    Document doc;
    if (has_magic(bytes, kIncrementalMagic)) {
        TRY(doc.load_incremental(bytes));
        return doc;
    }
    if (!has_magic(bytes, kSnapshotMagic)) return base::error("not a document");
    ActorId self = doc.actor();
    doc.impl_ = std::make_unique<Impl>();
    auto& d = *doc.impl_;
    d.logging = false;
    SnapshotWalk walk;
    walk.heads_checked = true;
    walk.keep_bytes = false;
    std::vector<std::uint32_t> to_doc;
    auto start = [&](std::uint64_t n) -> Result<void> {
        // The actor table keeps its order, each actor once: the changes name actors by it.
        for (std::size_t i = 0; i < walk.actors.size(); ++i)
            if (d.actor_index(walk.actors[i]) != i)
                return base::error("damaged document: repeated actor");
        d.changes.reserve(n);
        d.by_hash.reserve(n,
                          [&d](std::uint32_t i) -> const ChangeHash& { return d.changes[i].hash; });
        return base::ok();
    };
    TRY(walk_snapshot(bytes, walk, start, [&](SnapshotChange& c) -> Result<void> {
        if (c.start_op == 0 || c.start_op >= detail::kMaxCounter)
            return base::error("invalid change header");
        if (c.start_op <= d.last_op[c.actor]) return base::error("change reuses operation ids");
        to_doc.assign(1, c.actor);
        to_doc.insert(to_doc.end(), c.extras.begin(), c.extras.end());
        TRY_ASSIGN(auto end_op, d.apply_body(c.body, to_doc, c.start_op));
        // Asked for after the operations: a large change's hash was being worked out meanwhile.
        if (d.find_change(c.hash())) return base::error("damaged document: repeated change");
        detail::ChangeRec rec;
        rec.hash = c.hash();
        rec.actor = c.actor;
        rec.body_offset = static_cast<std::uint32_t>(c.body.data() - walk.payload.data());
        rec.size = static_cast<std::uint32_t>(c.body.size());
        rec.seq = static_cast<std::uint32_t>(c.seq);
        rec.start_op = c.start_op;
        rec.time = c.time;
        rec.set_links(d.change_indices, c.deps, c.extras);
        rec.end_op = end_op;
        d.add_change(std::move(rec));
        return base::ok();
    }));
    d.logging = true;
    if (d.head_hashes() != walk.heads) return base::error("damaged document: heads differ");
    // The changes are read again from the snapshot, kept as it came, when they are asked for.
    d.loaded.packed.assign(walk.packed.begin(), walk.packed.end());
    d.loaded.raw_size = walk.raw_size;
    d.loaded.deflated = walk.deflated;
    d.self = d.actor_index(self);
    d.saved_upto = d.changes.size();
    walk = {};
    // Loading frees much more than it keeps (the payload, the growth of every table): give it
    // back to the system rather than leave it in the allocator's free lists.
    ::malloc_trim(0);
    return doc;
}

Result<void> Document::load_incremental(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return base::ok();
    TRY_ASSIGN(auto changes, decode_any(bytes));
    return apply_changes(changes);
}

}  // namespace crdt
