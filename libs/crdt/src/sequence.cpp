/*
 * Keeps the elements of one list in order and finds them by visible index or by id, splitting the
 * storage into chunks as it grows. An insertion or erasure changes the chunk's payloads and id
 * spans first, then brings three things into step: the visible counts, the Fenwick tree over them
 * and the runs that map an id to its chunk. The tree and runs exist only while there are several
 * chunks: the first split builds them, and falling back to one chunk drops them. Changes to
 * elements clear the cached lookup position before they touch anything.
 */
#include "sequence.hpp"

#include <algorithm>
#include <cassert>

namespace crdt::detail {

// The empty stand-by that many() returns while many_ is null, so readers need no null test. All
// sequences share it, so writers must go through grow_many() or many_ instead.
const SequenceBody::Many SequenceBody::kOneChunk{};

namespace {
// Chunks split past kMax into pieces of about kTarget, leaving room to grow.
constexpr std::size_t kMax = 128;
constexpr std::size_t kTarget = 64;
}  // namespace

// Finds the first span whose end lies past off. With ends 3 and 7, offset 2 gives span 0 and
// offset 3 gives span 1, since an end is exclusive. The chunk must have at least one span.
std::size_t SequenceBody::Chunk::span_at(std::uint32_t off) const {
    if (spans.size() == 1 || off < spans[0].end) return 0;
    auto it = std::upper_bound(spans.begin(), spans.end(), off,
                               [](std::uint32_t o, const Span& s) { return o < s.end; });
    return static_cast<std::size_t>(it - spans.begin());
}

std::optional<std::uint32_t> SequenceBody::Chunk::offset_of(OpId id) const {
    // Backwards: the newest elements, the usual references, sit at the end.
    for (std::size_t k = spans.size(); k-- > 0;) {
        const Span& s = spans[k];
        std::uint32_t b = begin_of(k);
        // The counter is compared before the subtraction because both are unsigned: a smaller id
        // would wrap round to a huge distance.
        if (s.actor == id.actor && id.counter >= s.counter && id.counter - s.counter < s.end - b)
            return b + static_cast<std::uint32_t>(id.counter - s.counter);
    }
    return std::nullopt;
}

// Leaves the chunk's visible count alone; insert_after adds to it. New spans are made with an end
// that ignores the new items, and the loop at the bottom then shifts every end from k on by n.
void SequenceBody::Chunk::insert(std::uint32_t off, OpId first,
                                 std::span<const std::uint32_t> items) {
    auto n = static_cast<std::uint32_t>(items.size());
    payloads.insert(off, items);
    std::size_t k;  // the first span whose end moves by n
    if (off == 0) {
        spans.insert(spans.begin(), Span{first.counter, first.actor, 0});
        k = 0;
    } else {
        std::size_t j = span_at(off - 1);
        Span& s = spans[j];
        std::uint32_t b = begin_of(j);
        // True when the new ids carry straight on from the span's last one: a span of ids 10 to 14
        // that ends at off grows if first is 15 by the same actor.
        if (s.end == off && s.actor == first.actor && s.counter + (off - b) == first.counter) {
            k = j;  // continues the span: typing at its end
        } else if (s.end == off) {
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                         Span{first.counter, first.actor, off});
            k = j + 1;
        } else {
            // Inserting inside a span cuts it in two around the new one. With ids 10 to 14 in
            // offsets 0 to 4 and two items put at offset 2, the left part ends at 2, the new span
            // at 2 and the tail, from id 12, at 5; the final loop makes the last two 4 and 7. The
            // span is shortened before spans.insert, which may move the storage that s refers to.
            Span tail{s.counter + (off - b), s.actor, s.end};
            s.end = off;
            Span made{first.counter, first.actor, off};
            Span both[2] = {made, tail};
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(j) + 1, both, both + 2);
            k = j + 1;
        }
    }
    for (std::size_t i = k; i < spans.size(); ++i) spans[i].end += n;
}

// Like insert, this leaves the visible count to the caller. Removing the last element of a longer
// span needs no branch of its own: lowering the ends from k on already shortens it.
void SequenceBody::Chunk::erase(std::uint32_t off) {
    payloads.erase(off);
    std::size_t k = span_at(off);
    std::uint32_t b = begin_of(k);
    std::size_t from = k;  // the first span whose end moves back by one
    if (spans[k].end - b == 1) {
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (off == b) {
        spans[k].counter++;
    } else if (off + 1 < spans[k].end) {
        // An element from the middle leaves a gap in the counters, so the span splits: ids 10 to
        // 14 without 12 become 10 to 11 and 13 to 14.
        Span tail{spans[k].counter + (off - b) + 1, spans[k].actor, spans[k].end};
        spans[k].end = off;
        spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
        from = k + 1;
    }
    for (std::size_t i = from; i < spans.size(); ++i) spans[i].end--;
}

// The copy's index is still 0; split renumbers the chunks once it is in the list.
std::unique_ptr<SequenceBody::Chunk> SequenceBody::Chunk::slice(std::uint32_t from,
                                                                std::uint32_t to) const {
    auto c = std::make_unique<Chunk>();
    c->payloads.assign(payloads, from, to);
    c->payloads.for_each([&](std::uint32_t p) { c->visible += (p & kVisible) ? 1 : 0; });
    for (std::size_t k = span_at(from); k < spans.size(); ++k) {
        // The first span may begin before the slice, so its counter moves on by the elements
        // skipped, and ends are counted from the slice's own start.
        std::uint32_t b = std::max(begin_of(k), from);
        if (b >= to) break;
        c->spans.push_back(Span{spans[k].counter + (b - begin_of(k)), spans[k].actor,
                                std::min(spans[k].end, to) - from});
    }
    return c;
}

SequenceBody::~SequenceBody() {
    for (Chunk* c : many().chunks)
        if (c != &first_) delete c;
}

SequenceBody::Pos SequenceBody::nth_visible(std::size_t i) const {
    if (!many_) return locate(i);
    Many& m = *many_;
    if (m.cached && i == m.cached_index) return m.cached_pos;
    // Reading front to back asks for the next index each time, so the walk goes on from the cached
    // element and passes over hidden ones, without a tree descent.
    if (m.cached && i == m.cached_index + 1) {
        Pos p = m.cached_pos;
        while (next(p))
            if (at(p).visible()) {
                m.cached_index = i;
                m.cached_pos = p;
                return p;
            }
    }
    Pos found = locate(i);
    m.cached = true;
    m.cached_index = i;
    m.cached_pos = found;
    return found;
}

// Descends the Fenwick tree from the largest power of two, taking off i the visible elements of
// the chunks it skips, then scans the chunk it lands in. With visible counts 3, 0, 5 and i = 3,
// node 2 holds 3, so two chunks are skipped and i becomes 0: the first visible element of the
// third. The <= is what passes over a chunk with nothing visible.
SequenceBody::Pos SequenceBody::locate(std::size_t i) const {
    std::size_t n = nchunks();
    std::size_t pos = 0;
    if (n > 1) {
        std::size_t step = 1;
        while (step * 2 <= n) step *= 2;
        for (; step; step >>= 1) {
            if (pos + step <= n && many().tree[pos + step] <= i) {
                pos += step;
                i -= many().tree[pos];
            }
        }
    }
    assert(pos < n);
    const auto& payloads = chunk(pos).payloads;
    for (std::uint32_t off = 0; off < payloads.size(); ++off) {
        if (payloads[off] & kVisible) {
            if (i == 0) return {static_cast<std::uint32_t>(pos), off};
            --i;
        }
    }
    assert(false && "visible counts out of step");
    return {};
}

namespace {
struct RunOrder {
    template <typename R>
    bool operator()(OpId id, const R& r) const {
        return id.actor < r.actor || (id.actor == r.actor && id.counter < r.start);
    }
};
}  // namespace

std::vector<SequenceBody::Run>::const_iterator SequenceBody::run_of(OpId id) const {
    // The newest run first: appends refer to the element just before.
    if (!many().runs.empty()) {
        auto& b = many().runs.back();
        if (b.actor == id.actor && id.counter >= b.start && id.counter < b.start + b.len)
            return many().runs.end() - 1;
    }
    // The run before the first one that sorts after id is the only one that can hold it. It may
    // still belong to another actor or end too early, hence the test below.
    auto it = std::upper_bound(many().runs.begin(), many().runs.end(), id, RunOrder{});
    if (it == many().runs.begin()) return many().runs.end();
    --it;
    if (it->actor != id.actor || id.counter >= it->start + it->len) return many().runs.end();
    return it;
}

// Needs many_ to exist already: otherwise the const lookup would return an iterator into
// kOneChunk's runs, and the subtraction would mix two vectors.
std::vector<SequenceBody::Run>::iterator SequenceBody::run_of(OpId id) {
    auto it = std::as_const(*this).run_of(id);
    return grow_many().runs.begin() + (it - grow_many().runs.cbegin());
}

std::optional<SequenceBody::Pos> SequenceBody::find(OpId id) const {
    if (nchunks() == 1) {
        auto off = first_.offset_of(id);
        if (!off) return std::nullopt;
        return Pos{0, *off};
    }
    auto it = run_of(id);
    if (it == many().runs.end()) return std::nullopt;
    const Chunk* c = it->chunk;
    auto off = c->offset_of(id);
    assert(off && "id index out of step");
    if (!off) return std::nullopt;
    return Pos{c->index, *off};
}

void SequenceBody::set_visible(Pos p, bool on) {
    forget_position();
    std::uint32_t payload = chunk(p.chunk).payloads[p.off];
    if (((payload & kVisible) != 0) == on) return;
    chunk(p.chunk).payloads.set(p.off, on ? (payload | kVisible) : (payload & ~kVisible));
    std::int64_t d = on ? 1 : -1;
    // For -1 the cast gives the largest 32-bit value, and adding that wraps round to subtracting
    // one. This count, the total and the tree must change together, or locate lands in the wrong
    // chunk.
    chunk(p.chunk).visible += static_cast<std::uint32_t>(d);
    count_visible(d);
    tree_add(p.chunk, d);
}

bool SequenceBody::next(Pos& p) const {
    if (p.chunk >= nchunks()) return false;
    ++p.off;
    // Moving on by a single chunk is enough because erase drops a chunk that becomes empty.
    if (p.off >= chunk(p.chunk).size() && p.chunk + 1 < nchunks()) {
        ++p.chunk;
        p.off = 0;
    }
    return p.off < chunk(p.chunk).size();
}

void SequenceBody::insert_after(std::optional<Pos> ref, OpId first,
                                std::span<const std::uint32_t> payloads,
                                const std::vector<std::uint32_t>& rank) {
    if (payloads.empty()) return;
    forget_position();
    Pos p{0, 0};
    // An empty sequence has no element for at() to read, so the loop below must not start.
    bool more = chunk(0).size() > 0;
    if (ref) {
        p = *ref;
        more = next(p);
    }
    while (more && id_greater(at(p).id(), first, rank)) more = next(p);
    if (!more) {  // the end of the sequence
        p.chunk = static_cast<std::uint32_t>(nchunks() - 1);
        p.off = chunk(p.chunk).size();
    } else if (p.off == 0 && p.chunk > 0) {
        // Equal position at the end of the previous chunk; appending there is cheaper.
        --p.chunk;
        p.off = chunk(p.chunk).size();
    }
    Chunk& c = chunk(p.chunk);
    c.insert(p.off, first, payloads);
    std::uint32_t vis = 0;
    for (auto pl : payloads) vis += (pl & kVisible) ? 1 : 0;
    c.visible += vis;
    count_visible(vis);
    tree_add(p.chunk, vis);
    // Must come before split, which looks up each moved id in the runs. With one chunk there is no
    // index yet, and the first split builds it from the spans.
    if (nchunks() > 1) index_add(first, payloads.size(), &c);
    if (c.size() > kMax) split(p.chunk);
}

void SequenceBody::index_add(OpId first, std::uint64_t n, Chunk* chunk) {
    bool after_all = grow_many().runs.empty() || grow_many().runs.back().actor < first.actor ||
                     (grow_many().runs.back().actor == first.actor &&
                      grow_many().runs.back().start < first.counter);
    auto it = after_all ? grow_many().runs.end()
                        : std::upper_bound(grow_many().runs.begin(), grow_many().runs.end(), first,
                                           RunOrder{});
    if (it != grow_many().runs.begin()) {
        auto& prev = *(it - 1);
        // Ids that follow on in the same chunk lengthen the run: start 10 and length 5 take in 15
        // to 17 and become length 8. A run never spans two chunks, since it carries one chunk
        // pointer.
        if (prev.actor == first.actor && prev.chunk == chunk &&
            prev.start + prev.len == first.counter && prev.len + n < (1ull << 32)) {
            prev.len += static_cast<std::uint32_t>(n);
            return;
        }
    }
    while (n > 0) {  // a run's length fits 32 bits
        auto part = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xffffffffu));
        it = grow_many().runs.insert(it, Run{first.counter, part, first.actor, chunk}) + 1;
        first.counter += part;
        n -= part;
    }
}

// Hands a single id over to another chunk, cutting it out of its run. Split calls this with rising
// counters, so moved ids gather: moving 12 to 14 out of a run 10 to 14 first leaves 10 to 11, 12
// and 13 to 14, then 13 joins 12. The last, alone in its run by then, only changes its chunk
// pointer, so neighbouring runs of one chunk may stay separate.
void SequenceBody::relocate(OpId id, Chunk* to) {
    auto it = run_of(id);
    assert(it != grow_many().runs.end());
    std::size_t i = static_cast<std::size_t>(it - grow_many().runs.begin());
    Run r = grow_many().runs[i];
    if (r.chunk == to) return;
    if (r.len == 1) {
        grow_many().runs[i].chunk = to;
        return;
    }
    std::uint64_t c = id.counter;
    if (c == r.start) {
        bool joined = i > 0 && grow_many().runs[i - 1].actor == id.actor &&
                      grow_many().runs[i - 1].chunk == to &&
                      grow_many().runs[i - 1].start + grow_many().runs[i - 1].len == c;
        if (joined) {
            grow_many().runs[i - 1].len++;
        } else {
            grow_many().runs.insert(grow_many().runs.begin() + static_cast<std::ptrdiff_t>(i),
                                    Run{c, 1, id.actor, to});
            ++i;
        }
        grow_many().runs[i].start++;
        if (--grow_many().runs[i].len == 0)
            grow_many().runs.erase(grow_many().runs.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    // The lengths below come from the copy r, because the stored run has just been shortened. If
    // id was the run's last, nothing follows it and only one new run is added.
    grow_many().runs[i].len = static_cast<std::uint32_t>(c - r.start);
    Run tail[2] = {{c, 1, id.actor, to},
                   {c + 1, static_cast<std::uint32_t>(r.start + r.len - c - 1), id.actor, r.chunk}};
    std::size_t ntail = c + 1 < r.start + r.len ? 2 : 1;
    grow_many().runs.insert(grow_many().runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail,
                            tail + ntail);
}

void SequenceBody::split(std::uint32_t k) {
    grow_many();  // before the first chunk's count changes: it counts the whole sequence
    Chunk& c = chunk(k);
    std::uint32_t n = c.size();
    // Both divisions round up: 129 elements make 3 pieces of at most 43, so the pieces come out
    // even instead of leaving a tiny last one.
    std::uint32_t pieces = (n + kTarget - 1) / kTarget;
    std::uint32_t per = (n + pieces - 1) / pieces;
    std::vector<std::unique_ptr<Chunk>> made;
    for (std::uint32_t from = per; from < n; from += per)
        made.push_back(c.slice(from, std::min(n, from + per)));
    // The first piece stays in place: the id index points at it.
    c.payloads.shrink(per);
    c.spans.resize(c.span_at(per - 1) + 1);
    c.spans.back().end = per;
    // The piece left in place keeps only what it holds: a list that grows at its end leaves
    // every full chunk behind it.
    c.spans.shrink_to_fit();
    std::uint32_t was_visible = c.visible;
    c.visible = 0;
    c.payloads.for_each([&](std::uint32_t pl) { c.visible += (pl & kVisible) ? 1 : 0; });
    std::vector<Chunk*> moved;
    for (auto& m : made) moved.push_back(m.get());
    if (grow_many().chunks.empty()) grow_many().chunks.push_back(&first_);
    std::vector<Chunk*> owned;
    // From here the chunk list owns the pieces through plain pointers, which erase and the
    // destructor delete.
    for (auto& m : made) owned.push_back(m.release());
    grow_many().chunks.insert(grow_many().chunks.begin() + k + 1, owned.begin(), owned.end());
    renumber(k);
    std::size_t n_after = nchunks();
    if (!many_->tree.empty() && k + 1 + moved.size() == n_after) {
        // Split at the end, as a list that grows by appending does: the tree grows by the new
        // chunks instead of being built again.
        tree_add(k, static_cast<std::int64_t>(c.visible) - static_cast<std::int64_t>(was_visible));
        auto& tree = many_->tree;
        for (std::size_t i = tree.size(); i <= n_after; ++i) {
            // The lowest set bit of i is the number of chunks node i covers. Node 6 covers the
            // fifth and sixth, so it is the sixth's count plus prefix(5) minus prefix(4), both
            // read from nodes already in place.
            std::size_t low = i & (~i + 1);
            tree.push_back(static_cast<std::uint32_t>(chunk(i - 1).visible + tree_prefix(i - 1) -
                                                      tree_prefix(i - low)));
        }
    } else {
        rebuild_tree();
    }
    if (grow_many().chunks.size() == 1 + moved.size()) {
        // The id index starts with the second chunk: build it whole.
        for (Chunk* ch : grow_many().chunks) {
            std::uint32_t b = 0;
            for (auto& s : ch->spans) {
                index_add(OpId{s.counter, s.actor}, s.end - b, ch);
                b = s.end;
            }
        }
        return;
    }
    // Only elements that left need a new chunk in the index; those in the first piece still have
    // the same Chunk object.
    for (Chunk* m : moved) {
        std::uint32_t off = 0;
        for (auto& s : m->spans)
            for (std::uint64_t id = s.counter; off < s.end; ++off, ++id)
                relocate(OpId{id, s.actor}, m);
    }
}

void SequenceBody::erase(OpId id) {
    auto p = find(id);
    if (!p) return;
    forget_position();
    Chunk& c = chunk(p->chunk);
    if (c.payloads[p->off] & kVisible) {
        c.visible--;
        count_visible(-1);
        tree_add(p->chunk, -1);
    }
    c.erase(p->off);
    if (nchunks() == 1) return;
    unindex(id);
    // An empty chunk must go, since next() expects an element at the start of the chunk it enters.
    if (c.size() == 0) {
        auto& chunks = many_->chunks;
        Chunk* gone = chunks[p->chunk];
        chunks.erase(chunks.begin() + p->chunk);
        if (gone != &first_) delete gone;
        if (chunks.size() == 1) {  // back to one chunk, in place, with no id index
            if (chunks[0] != &first_) {
                // The last chunk moves into first_, whose own contents were removed earlier.
                // Dropping many_ next also discards the runs, which still point at the deleted
                // chunk.
                first_ = std::move(*chunks[0]);
                delete chunks[0];
            }
            many_.reset();
        }
        renumber(0);
        rebuild_tree();
    }
}

// The id must be in the index, as the iterator is used unchecked. Taking 12 out of a run 10 to 14
// leaves one of length 2 from 10 and another of length 2 from 13.
void SequenceBody::unindex(OpId id) {
    auto it = run_of(id);
    Run r = *it;
    if (r.len == 1) {
        grow_many().runs.erase(it);
    } else if (id.counter == r.start) {
        it->start++, it->len--;
    } else if (id.counter == r.start + r.len - 1) {
        it->len--;
    } else {
        it->len = static_cast<std::uint32_t>(id.counter - r.start);
        grow_many().runs.insert(
            it + 1,
            Run{id.counter + 1, static_cast<std::uint32_t>(r.start + r.len - id.counter - 1),
                id.actor, r.chunk});
    }
}

// Chunks before from keep their places. find() reports a position from this index, so it must be
// renewed after each change to the chunk list.
void SequenceBody::renumber(std::uint32_t from) {
    for (std::size_t i = from; i < nchunks(); ++i) chunk(i).index = static_cast<std::uint32_t>(i);
}

// The tree is kept only once there are several chunks: most sequences have one.
void SequenceBody::rebuild_tree() {
    std::size_t n = nchunks();
    if (n <= 1) {
        if (many_) many_->tree.clear();
        return;
    }
    auto& tree = many_->tree;
    tree.assign(n + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        tree[i] += chunk(i - 1).visible;
        // Each node passes its finished sum to the next one that covers it, so the build takes one
        // pass: node 1 adds to 2, node 2 to 4, node 3 to 4.
        std::size_t j = i + (i & (~i + 1));
        if (j <= n) tree[j] += tree[i];
    }
}

std::uint64_t SequenceBody::tree_prefix(std::size_t i) const {
    std::uint64_t sum = 0;
    // Dropping the lowest set bit steps to the range just before: the first 6 chunks are node 6
    // plus node 4.
    for (; i > 0; i -= i & (~i + 1)) sum += many_->tree[i];
    return sum;
}

void SequenceBody::tree_add(std::uint32_t k, std::int64_t delta) {
    if (delta == 0 || !many_ || many_->tree.empty()) return;
    auto& tree = many_->tree;
    // k counts from 0 and the tree from 1. A change in chunk 2 goes to nodes 3, 4, 8 and so on,
    // each of which covers it.
    for (std::size_t i = k + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] = static_cast<std::uint32_t>(static_cast<std::int64_t>(tree[i]) + delta);
}

}  // namespace crdt::detail
