#pragma once
// The document's inner state, shared by the files that implement Document.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <variant>
#include <vector>

#include "arena.hpp"
#include "codec.hpp"
#include "hash_index.hpp"
#include "key_map.hpp"
#include "model.hpp"
#include "obj_table.hpp"
#include "sequence.hpp"
#include "values.hpp"

namespace crdt::detail {

struct MapObj {
    KeyMap<Values> entries;  // only keys that hold a value
};

// Which objects made in a list changed lately, so that a reader finds them without walking
// the list: a short log, complete for every revision above `complete_after`.
struct ChildLog {
    static constexpr std::size_t kCapacity = 128;
    std::vector<std::pair<std::uint64_t, ObjId>> entries;  // (revision, child), revisions ascending
    std::uint64_t complete_after = 0;
    void note(ObjId child, std::uint64_t revision) {
        if (!entries.empty() && entries.back().second == child) {
            entries.back().first = revision;
            return;
        }
        if (entries.size() >= kCapacity) {
            complete_after = entries[kCapacity / 2 - 1].first;
            entries.erase(entries.begin(), entries.begin() + kCapacity / 2);
        }
        entries.emplace_back(revision, child);
    }
};

struct SeqObj {
    Sequence seq;
    // What only a list with elements needs, made with its first: most lists stay empty.
    struct ListPart {
        std::vector<Values> slots;   // the values of each element, by slot index
        std::uint64_t replaced = 0;  // the revision an element was last taken away or overwritten
        std::unique_ptr<ChildLog> children;  // made on the first change below an element
    };
    std::unique_ptr<ListPart> list;
    ListPart& part() {
        if (!list) list = std::make_unique<ListPart>();
        return *list;
    }
    std::vector<Values>& slots() { return part().slots; }
    const std::vector<Values>& slots() const { return list ? list->slots : kNoSlots; }
    std::uint64_t replaced() const { return list ? list->replaced : 0; }
    const ChildLog* children() const { return list ? list->children.get() : nullptr; }
    static inline const std::vector<Values> kNoSlots{};
};

// Kept inline: reaching an object's content costs no further pointer chase. 32 bytes: the
// chat makes five objects per message, and the type says which content it holds.
struct Obj {
    Obj(ObjType t, std::uint32_t made_in, std::uint64_t revision)
        : changed(revision), parent_place(made_in), type(t) {
        if (t == ObjType::Map)
            new (&map_) MapObj();
        else
            new (&seq_) SeqObj();
    }
    Obj(Obj&& o) noexcept : changed(o.changed), parent_place(o.parent_place), type(o.type) {
        if (type == ObjType::Map)
            new (&map_) MapObj(std::move(o.map_));
        else
            new (&seq_) SeqObj(std::move(o.seq_));
    }
    Obj& operator=(Obj&&) = delete;
    ~Obj() {
        if (type == ObjType::Map)
            map_.~MapObj();
        else
            seq_.~SeqObj();
    }

    std::uint64_t changed = 0;  // the revision of the last change in it or below it
    // The place in the object table of the object it was made in; the root's is its own.
    std::uint32_t parent_place = 0;
    ObjType type = ObjType::Map;
    MapObj* map() { return type == ObjType::Map ? &map_ : nullptr; }
    const MapObj* map() const { return type == ObjType::Map ? &map_ : nullptr; }
    SeqObj* seq() { return type != ObjType::Map ? &seq_ : nullptr; }
    const SeqObj* seq() const { return type != ObjType::Map ? &seq_ : nullptr; }

  private:
    union {
        MapObj map_;
        SeqObj seq_;
    };
};

static_assert(sizeof(Obj) == 32);

struct HashHash {
    std::size_t operator()(const ChangeHash& h) const {
        std::size_t v;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};

// The arrays point into the state's arenas. 96 bytes: the history holds one per change.
struct ChangeRec {
    ChangeHash hash{};
    std::uint64_t start_op = 0;
    std::uint64_t end_op = 0;  // the last op id of the change
    std::int64_t time = 0;
    // The whole change; null for one read from the loaded snapshot.
    const std::uint8_t* data = nullptr;
    // Its dependencies (history indices), then its extra actors.
    const std::uint32_t* links = nullptr;
    std::uint32_t size = 0;         // of the whole change, or of its body in the loaded snapshot
    std::uint32_t body_offset = 0;  // into the change, or into the loaded snapshot's payload
    std::uint32_t actor = 0;
    std::uint32_t seq = 0;  // below the number of changes, which history indices bound
    std::uint32_t ndeps = 0;
    std::uint32_t nextras = 0;  // actor indices the body names after the author

    std::span<const std::uint8_t> bytes() const {
        return data ? std::span<const std::uint8_t>(data, size) : std::span<const std::uint8_t>();
    }
    std::span<const std::uint32_t> deps() const { return {links, ndeps}; }
    std::span<const std::uint32_t> extras() const { return {links + ndeps, nextras}; }
    void set_bytes(std::span<const std::uint8_t> b) {
        data = b.data();
        size = static_cast<std::uint32_t>(b.size());
    }
    template <typename A>
    void set_links(A& arena, std::span<const std::uint32_t> deps,
                   std::span<const std::uint32_t> extras) {
        std::vector<std::uint32_t> both(deps.begin(), deps.end());
        both.insert(both.end(), extras.begin(), extras.end());
        links = arena.add(both).data();
        ndeps = static_cast<std::uint32_t>(deps.size());
        nextras = static_cast<std::uint32_t>(extras.size());
    }
};

// How to take back one mutation: the pending change and a failed remote change are undone.
struct Undo {
    enum class Kind : std::uint8_t { MapKey, Slot, Elems, Revive, Object };
    Kind kind;
    ObjId obj;
    std::string key;
    bool existed = false;
    Values old;
    OpId first;
    std::uint64_t count = 0;
};

struct State {
    std::vector<ActorId> actors;
    std::vector<std::uint32_t> rank;  // byte order of each actor
    std::uint32_t self = 0;

    ObjTable<Obj> objects;
    KeyTable keys;  // the key ids of small maps
    std::uint64_t max_op = 0;
    std::uint64_t revision = 0;
    std::uint64_t instance = 0;  // the first revision, taken when the state was made
    void touch();                // the content changed
    // Stamps the object and every object it lies in with the current revision.
    void mark_changed(ObjId id);
    void mark_changed(Obj* o, ObjId id);
    // While a remote change is applied its operations share one revision: no reader sees
    // the state between them.
    bool in_change = false;

    std::vector<ChangeRec> changes;
    Arena<std::uint8_t, 256 * 1024> change_bytes;
    Arena<std::uint32_t, 16 * 1024> change_indices;  // dependencies and extra actors
    HashIndex by_hash;
    std::optional<std::uint32_t> find_change(const ChangeHash& h) const {
        return by_hash.find(
            h, [this](std::uint32_t i) -> const ChangeHash& { return changes[i].hash; });
    }
    std::vector<std::uint32_t> heads;     // history indices, sorted by hash
    std::vector<std::uint64_t> last_seq;  // per actor
    std::vector<std::uint64_t> last_op;   // per actor: the highest op id of its changes
    // Changes whose dependencies have not arrived, by their hash, and who waits for what.
    std::unordered_map<ChangeHash, Bytes, HashHash> waiting;
    std::unordered_multimap<ChangeHash, ChangeHash, HashHash> blocked_on;
    std::size_t saved_upto = 0;

    // The snapshot the document was loaded from, as it came (deflated): the changes it holds
    // are rebuilt from it when asked for rather than kept in memory a second time.
    struct LoadedSnapshot {
        Bytes packed;
        std::uint64_t raw_size = 0;
        bool deflated = false;
    } loaded;
    Bytes loaded_payload;       // inflated while calls read its changes
    bool payload_read = false;  // since the last end_history_read()
    // A change's body, and its canonical bytes; the loaded snapshot is inflated on first need.
    std::span<const std::uint8_t> body_of(std::uint32_t i);
    Bytes encoded(std::uint32_t i);
    // Each public call that reads changes ends with this: the inflated snapshot is dropped
    // after a call that did not need it, or at once when `now`. A peer that keeps asking for
    // old changes (catching up over many rounds) costs one inflation, not one per round.
    void end_history_read(bool now = false);

    std::vector<Op> pending;
    std::uint64_t pending_start = 0;
    std::vector<Undo> undo;
    bool logging = true;
    std::vector<std::uint32_t> scratch;  // code points of the text being inserted

    State();

    std::uint32_t actor_index(const ActorId& a);
    bool greater(OpId a, OpId b) const { return id_greater(a, b, rank); }
    const Cell* winner(const Values& v) const {
        if (v.size() == 1) return v.begin();
        const Cell* best = nullptr;
        for (auto& r : v)
            if (!best || greater(r.id(), best->id())) best = &r;
        return best;
    }
    Obj* obj(ObjId id) { return objects.find(id); }
    const Obj* obj(ObjId id) const { return objects.find(id); }

    // Applies one operation whose first op id is `id`, logging undo records when `logging`.
    Result<void> apply(const Op& op, OpId id);
    Result<void> apply(const OpView& op, OpId id);
    void undo_to(std::size_t mark);
    Result<void> local(Op op);

    void commit(std::int64_t time);
    void add_change(ChangeRec rec);
    // Applies the operations of a change body, or none of them when one fails (undo records
    // are kept only when `logging`); the last op id on success.
    Result<std::uint64_t> apply_body(std::span<const std::uint8_t> body,
                                     const std::vector<std::uint32_t>& to_doc,
                                     std::uint64_t start_op);
    // Applies one encoded change whose hash is `hash`, or names in `missing` a dependency it
    // waits for. A change already known counts as applied.
    Result<void> apply_change_bytes(Bytes& bytes, const ChangeHash& hash, bool& applied,
                                    ChangeHash* missing = nullptr);
    // Applies a change from a peer, parking it until its dependencies arrive.
    Result<void> receive(Bytes bytes);
    std::vector<ChangeHash> head_hashes() const;
};

}  // namespace crdt::detail

namespace crdt {
struct Document::Impl : detail::State {};
}  // namespace crdt
