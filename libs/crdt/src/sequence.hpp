#pragma once
// The ordered elements of one list or Text, tombstones included: a list of chunks with a
// Fenwick tree over their visible counts (position lookups in O(log n)) and an index from
// element id to chunk kept as runs of consecutive counters per actor (id lookups in O(log n)).
// A chunk keeps one 4-byte payload per element and the element ids as spans of consecutive
// counters: text typed or pasted in one go costs one span, not one id per character.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "model.hpp"
#include "payloads.hpp"
#include "small_vec.hpp"

namespace crdt::detail {

inline constexpr std::uint32_t kVisible = 0x80000000u;

// payload: Text code point, or a list's value slot index; the top bit says visible.
struct Elem {
    std::uint64_t counter;
    std::uint32_t actor;
    std::uint32_t payload;
    OpId id() const { return {counter, actor}; }
    bool visible() const { return payload & kVisible; }
    std::uint32_t value() const { return payload & ~kVisible; }
};

// Ordering of op ids: counter first, then the actor's bytes (rank[actor] is its byte order).
inline bool id_greater(OpId a, OpId b, const std::vector<std::uint32_t>& rank) {
    if (a.counter != b.counter) return a.counter > b.counter;
    return rank[a.actor] > rank[b.actor];
}

class SequenceBody {
  public:
    struct Pos {
        std::uint32_t chunk = 0;
        std::uint32_t off = 0;
    };

    SequenceBody() = default;
    SequenceBody(const SequenceBody&) = delete;
    SequenceBody& operator=(const SequenceBody&) = delete;
    ~SequenceBody();

    std::size_t visible() const { return many_ ? many_->visible : first_.visible; }
    bool empty() const { return many().chunks.empty() && first_.payloads.empty(); }
    // The position of the i-th visible element; i < visible().
    Pos nth_visible(std::size_t i) const;
    std::optional<Pos> find(OpId id) const;
    Elem at(Pos p) const {
        const Chunk& c = chunk(p.chunk);
        OpId id = c.id_at(p.off);
        return Elem{id.counter, id.actor, c.payloads[p.off]};
    }
    void set_visible(Pos p, bool on);
    // Advances to the next element; false past the last one.
    bool next(Pos& p) const;

    // Places elements with ids first, first+1, ... after the element at `ref` (nullopt: at the
    // start) by the sequence rule: elements already after ref with a greater id stay in front.
    // The ids must be new to this sequence.
    void insert_after(std::optional<Pos> ref, OpId first, std::span<const std::uint32_t> payloads,
                      const std::vector<std::uint32_t>& rank);
    // Removes an element (undo of its insertion).
    void erase(OpId id);

    template <typename F>
    void for_each(F&& f) const {
        each_chunk([&](const Chunk& c) {
            std::uint32_t off = 0;
            for (auto& s : c.spans)
                for (std::uint64_t k = s.counter; off < s.end; ++off, ++k)
                    f(Elem{k, s.actor, c.payloads[off]});
        });
    }
    // Payloads only, in order: reading a Text needs no ids.
    template <typename F>
    void for_each_payload(F&& f) const {
        each_chunk([&](const Chunk& c) { c.payloads.for_each(f); });
    }

  private:
    // Elements [previous span's end, end) of a chunk have ids counter, counter + 1, ...
    struct Span {
        std::uint64_t counter;
        std::uint32_t actor;
        std::uint32_t end;
    };
    struct Chunk {
        Payloads payloads;
        SmallVec<Span> spans;  // in element order, covering every element
        std::uint32_t visible = 0;
        std::uint32_t index = 0;
        std::uint32_t size() const { return static_cast<std::uint32_t>(payloads.size()); }
        std::uint32_t begin_of(std::size_t k) const { return k ? spans[k - 1].end : 0; }
        std::size_t span_at(std::uint32_t off) const;
        OpId id_at(std::uint32_t off) const {
            std::size_t k = span_at(off);
            return {spans[k].counter + (off - begin_of(k)), spans[k].actor};
        }
        std::optional<std::uint32_t> offset_of(OpId id) const;
        void insert(std::uint32_t off, OpId first, std::span<const std::uint32_t> payloads);
        void erase(std::uint32_t off);
        // Elements [from, to) as a chunk of their own.
        std::unique_ptr<Chunk> slice(std::uint32_t from, std::uint32_t to) const;
    };
    // Consecutive counters of one actor held by one chunk; sorted by (actor, start).
    struct Run {
        std::uint64_t start;
        std::uint32_t len;
        std::uint32_t actor;
        Chunk* chunk;
    };

    Pos locate(std::size_t i) const;
    // The run that holds id, or the runs' end.
    std::vector<Run>::const_iterator run_of(OpId id) const;
    std::vector<Run>::iterator run_of(OpId id);
    // The id index is kept only while there are several chunks.
    void index_add(OpId first, std::uint64_t n, Chunk* chunk);
    void unindex(OpId id);
    void relocate(OpId id, Chunk* to);
    void split(std::uint32_t k);
    void renumber(std::uint32_t from);
    void rebuild_tree();
    void tree_add(std::uint32_t k, std::int64_t delta);
    // The visible elements of the first i chunks, from the tree.
    std::uint64_t tree_prefix(std::size_t i) const;

    // Most sequences are one chunk: it lives in place and there is no `many_`. With several,
    // `many_->chunks` lists them all (first_ among them, the others owned here).
    std::size_t nchunks() const { return many().chunks.empty() ? 1 : many().chunks.size(); }
    Chunk& chunk(std::size_t i) { return many().chunks.empty() ? first_ : *many().chunks[i]; }
    const Chunk& chunk(std::size_t i) const {
        return many().chunks.empty() ? first_ : *many().chunks[i];
    }
    template <typename F>
    void each_chunk(F&& f) const {
        if (many().chunks.empty()) return f(first_);
        for (const Chunk* c : many().chunks) f(*c);
    }

    // What a sequence of several chunks needs besides the first, made with the second chunk.
    struct Many {
        std::vector<Chunk*> chunks;
        std::vector<std::uint32_t> tree;  // Fenwick tree, 1-based, over chunk visible counts
        std::vector<Run> runs;
        // The last position lookup: reading a list front to back costs O(1) per element. A
        // single chunk needs none: it is scanned.
        mutable std::size_t cached_index = 0;
        mutable Pos cached_pos;
        mutable bool cached = false;
        std::size_t visible = 0;  // of all chunks; a single chunk counts its own
    };
    void forget_position() const {
        if (many_) many_->cached = false;
    }
    static const Many kOneChunk;
    const Many& many() const { return many_ ? *many_ : kOneChunk; }
    Many& grow_many() {
        if (!many_) {  // made while first_ is the only chunk
            many_ = std::make_unique<Many>();
            many_->visible = first_.visible;
        }
        return *many_;
    }
    void count_visible(std::int64_t delta) {
        if (many_) many_->visible += static_cast<std::size_t>(delta);
    }

    Chunk first_;
    std::unique_ptr<Many> many_;
};

// An empty list or Text costs one pointer: the chat holds three empty lists per message.
class Sequence {
  public:
    using Pos = SequenceBody::Pos;
    std::size_t visible() const { return body_ ? body_->visible() : 0; }
    bool empty() const { return !body_ || body_->empty(); }
    Pos nth_visible(std::size_t i) const { return body_->nth_visible(i); }
    std::optional<Pos> find(OpId id) const { return body_ ? body_->find(id) : std::nullopt; }
    Elem at(Pos p) const { return body_->at(p); }
    void set_visible(Pos p, bool on) { body_->set_visible(p, on); }
    bool next(Pos& p) const { return body_ && body_->next(p); }
    void insert_after(std::optional<Pos> ref, OpId first, std::span<const std::uint32_t> payloads,
                      const std::vector<std::uint32_t>& rank) {
        if (!body_) body_ = std::make_unique<SequenceBody>();
        body_->insert_after(ref, first, payloads, rank);
    }
    void erase(OpId id) {
        if (body_) body_->erase(id);
    }
    template <typename F>
    void for_each(F&& f) const {
        if (body_) body_->for_each(f);
    }
    template <typename F>
    void for_each_payload(F&& f) const {
        if (body_) body_->for_each_payload(f);
    }

  private:
    std::unique_ptr<SequenceBody> body_;
};

}  // namespace crdt::detail
