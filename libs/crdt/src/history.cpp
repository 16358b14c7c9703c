// Changes: closing the pending change, the history with its heads, and remote changes.

#include <algorithm>

#include "impl.hpp"

namespace crdt::detail {

std::vector<ChangeHash> State::head_hashes() const {
    std::vector<ChangeHash> out;
    out.reserve(heads.size());
    for (auto i : heads) out.push_back(changes[i].hash);
    return out;
}

// Encodes the pending operations as one change on top of the current heads, hashes it and records
// it; the operations themselves took effect when they were made. With nothing pending no change is
// created.
void State::commit(std::int64_t time) {
    if (pending.empty()) return;
    Change c;
    c.actor = self;
    c.seq = last_seq[self] + 1;
    c.start_op = pending_start;
    c.time = time;
    // The heads are already sorted by hash, as encode_change requires of the dependencies. They
    // must be read before add_change, which replaces them.
    c.deps = head_hashes();
    auto enc = encode_change(c, pending, actors);
    pending.clear();
    // Once encoded, the operations can no longer be rolled back, so their undo records go.
    undo.clear();
    ChangeRec rec;
    rec.hash = sha256(enc.bytes);
    // The arena keeps the copy that the record points to; `enc` ends with this function.
    rec.set_bytes(change_bytes.add(enc.bytes));
    rec.actor = self;
    rec.body_offset = static_cast<std::uint32_t>(enc.body_offset);
    rec.seq = static_cast<std::uint32_t>(c.seq);
    rec.start_op = c.start_op;
    rec.time = time;
    rec.set_links(change_indices, heads, enc.extras);
    rec.end_op = max_op;
    add_change(std::move(rec));
}

// Records a change whose operations are already applied.
void State::add_change(ChangeRec rec) {
    auto idx = static_cast<std::uint32_t>(changes.size());
    last_seq[rec.actor] = rec.seq;
    last_op[rec.actor] = std::max(last_op[rec.actor], rec.end_op);
    std::vector<std::uint32_t> next;
    next.reserve(heads.size() + 1);
    // A head that the new change depends on is superseded; the others stay. With heads A and B, a
    // change that depends only on A leaves B and the new one.
    for (auto h : heads)
        if (std::find(rec.deps().begin(), rec.deps().end(), h) == rec.deps().end())
            next.push_back(h);
    // The record goes in before the index and the search below, since both read hashes through
    // `changes`.
    changes.push_back(std::move(rec));
    by_hash.add(changes.back().hash, idx,
                [this](std::uint32_t i) -> const ChangeHash& { return changes[i].hash; });
    // `next` was filtered from sorted heads and is still in order, so one insertion keeps the
    // heads sorted by hash.
    auto pos = std::lower_bound(
        next.begin(), next.end(), idx,
        [&](std::uint32_t a, std::uint32_t b) { return changes[a].hash < changes[b].hash; });
    next.insert(pos, idx);
    heads = std::move(next);
}

// There are three outcomes: an error for a change that can never go in as it stands, success with
// `applied` set, and success with `applied` clear when a dependency is lacking. Only the first
// lacking dependency is reported.
Result<void> State::apply_change_bytes(Bytes& bytes, const ChangeHash& hash, bool& applied,
                                       ChangeHash* missing) {
    applied = false;
    if (find_change(hash)) {
        applied = true;  // a duplicate counts as delivered
        return base::ok();
    }
    // The history keeps sizes and sequence numbers in 32 bits.
    if (bytes.size() > 0xffffffffu) return base::error("change too large");
    TRY_ASSIGN(auto header, decode_change_header(bytes));
    std::vector<std::uint32_t> deps;
    for (auto& d : header.deps) {
        auto it = find_change(d);
        if (!it) {  // not yet: the caller keeps it waiting
            if (missing) *missing = d;
            return base::ok();
        }
        deps.push_back(*it);
    }
    // The body names actors by local index, 0 for the author and then the extras in header order;
    // this table translates them to document indices.
    std::vector<std::uint32_t> to_doc{actor_index(header.actor)};
    for (auto& e : header.extras) to_doc.push_back(actor_index(e));
    std::uint32_t author = to_doc[0];
    // Sequence numbers of an actor have no gaps: after 4 only 5 is accepted.
    if (header.seq != last_seq[author] + 1)
        return base::error("change out of sequence for its actor");
    if (header.start_op <= last_op[author]) return base::error("change reuses operation ids");
    // The operations run before anything is recorded, so a change with a bad body leaves no trace
    // in the history.
    TRY_ASSIGN(auto end_op,
               apply_body(std::span(bytes).subspan(header.body_offset), to_doc, header.start_op));

    ChangeRec rec;
    rec.hash = hash;
    rec.actor = author;
    rec.body_offset = static_cast<std::uint32_t>(header.body_offset);
    rec.seq = static_cast<std::uint32_t>(header.seq);
    rec.start_op = header.start_op;
    rec.time = header.time;
    rec.set_links(change_indices, deps, std::span(to_doc).subspan(1));
    rec.set_bytes(change_bytes.add(bytes));
    rec.end_op = end_op;
    add_change(std::move(rec));
    applied = true;
    return base::ok();
}

Result<std::uint64_t> State::apply_body(std::span<const std::uint8_t> body,
                                        const std::vector<std::uint32_t>& to_doc,
                                        std::uint64_t start_op) {
    // Records above this mark belong to this body; failure undoes just those, and success drops
    // them while earlier ones stay.
    std::size_t mark = undo.size();
    BodyDecoder ops(body, to_doc, start_op);
    std::uint64_t id = start_op;
    touch();
    in_change = true;
    Result<void> r;
    while (const OpView* op = ops.next()) {
        r = apply(*op, OpId{id, to_doc[0]});
        if (!r.ok()) break;
        // An operation takes as many ids as its count. Starting at 10 with counts 1, 5 and 1, the
        // operations begin at 10, 11 and 16, and the result is 16.
        id += op->count;
    }
    in_change = false;
    // next() also returns nothing on malformed input, so only finish() tells a complete body from
    // a broken one.
    if (r.ok()) r = ops.finish();
    if (!r.ok()) {
        undo_to(mark);
        return r.error();
    }
    undo.resize(mark);
    // Raising max_op gives later local operations ids above all those applied so far.
    max_op = std::max(max_op, id - 1);
    return id - 1;
}

// Works through a list instead of recursing, so a long chain of parked changes released by one
// arrival does not deepen the call stack.
Result<void> State::receive(Bytes bytes) {
    std::vector<std::pair<ChangeHash, Bytes>> todo;
    todo.emplace_back(sha256(bytes), std::move(bytes));
    Result<void> result;
    while (!todo.empty()) {
        auto [hash, change] = std::move(todo.back());
        todo.pop_back();
        if (waiting.count(hash)) continue;  // already parked
        bool applied = false;
        ChangeHash missing{};
        auto r = apply_change_bytes(change, hash, applied, &missing);
        if (!r.ok()) {
            result = r;  // a bad change is dropped; the others still go in
            continue;
        }
        if (!applied) {
            // apply_change_bytes leaves the bytes alone when it cannot apply them yet.
            waiting.emplace(hash, std::move(change));
            // A change waits for one missing dependency at a time; when that arrives it is tried
            // again and may be parked under the next.
            blocked_on.emplace(missing, hash);
            continue;
        }
        // Whoever waited for this change may go in now (or wait for its next missing one).
        auto [from, to] = blocked_on.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            auto w = waiting.find(it->second);
            if (w == waiting.end()) continue;
            todo.emplace_back(w->first, std::move(w->second));
            waiting.erase(w);
        }
        // Erased only after the loop, which still walks these entries.
        blocked_on.erase(hash);
    }
    // This is the last error met, and it may belong to a parked change that was released rather
    // than to the one passed in.
    return result;
}

}  // namespace crdt::detail
