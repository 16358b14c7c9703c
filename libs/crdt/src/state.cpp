// Applying operations to the materialised state, and taking them back.

#include <algorithm>
#include <atomic>
#include <cassert>

#include "impl.hpp"
#include "utf8.hpp"

namespace crdt::detail {

namespace {

// An empty list names nothing, so the answer is then false.
bool in(std::span<const OpId> ids, OpId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes from v the cells that pred names and leaves the others, so values written concurrently
// stay side by side.
void supersede(Values& v, std::span<const OpId> pred) {
    if (pred.empty()) return;
    v.erase_if([&](const Cell& r) { return in(pred, r.id()); });
}

// A make operation stores only the type of the new object. The object's id needs no room of its
// own, as Cell::value() builds it from the id of the cell.
Cell cell_of(const OpView& op, OpId id) {
    if (op.action == Action::Make || op.action == Action::InsertMake) return Cell(id, op.make_type);
    return Cell(id, op.value);
}

// An increment adds to the counters it names and, like a put, hides any other value it names.
void increment(Values& v, const OpView& op) {
    // Counters are added to in place. The second step spares them and drops the other named cells:
    // if pred names a counter and a string, the counter takes the amount and the string goes.
    auto by = op.value.i;
    for (auto& r : v)
        if (r.holds_counter() && in(op.pred, r.id())) r.add_to_counter(by);
    v.erase_if([&](const Cell& r) { return in(op.pred, r.id()) && !r.holds_counter(); });
}

}  // namespace

// The fresh revision comes first, so instance differs from that of other states in this process.
// The root gets 0 as its parent place, a link that mark_changed does not follow because it stops
// at ROOT.
State::State() {
    touch();
    instance = revision;
    objects.add(ROOT, Obj(ObjType::Map, 0, revision));
}

// Returns the index of an actor, adding it if new. Indexes follow arrival and do not move when
// another actor joins, while rank gives each index its place in sorted order and is rebuilt, since
// a newcomer may sort before the rest. If B arrives and then A, B keeps index 0, A gets 1, and
// rank is {1, 0}.
std::uint32_t State::actor_index(const ActorId& a) {
    for (std::uint32_t i = 0; i < actors.size(); ++i)
        if (actors[i] == a) return i;
    actors.push_back(a);
    last_seq.push_back(0);
    last_op.push_back(0);
    std::vector<std::uint32_t> order(actors.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](auto x, auto y) { return actors[x] < actors[y]; });
    rank.assign(actors.size(), 0);
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    return static_cast<std::uint32_t>(actors.size() - 1);
}

namespace {
// Shared by every document: a revision is never handed out twice.
std::atomic<std::uint64_t> last_revision{0};
}  // namespace

// fetch_add returns the old count, so the first revision is 1. Relaxed order is enough, as only
// the uniqueness of the number matters.
void State::touch() {
    revision = last_revision.fetch_add(1, std::memory_order_relaxed) + 1;
}

void State::mark_changed(ObjId id) {
    mark_changed(obj(id), id);
}

// Stamps o and its ancestors with the current revision, climbing by parent_place. The id must be
// that of o, since the climb ends when it equals ROOT.
void State::mark_changed(Obj* o, ObjId id) {
    std::optional<ObjId> child;
    while (o) {
        // An ancestor already stamped with this revision was stamped by this very change, with
        // everything above it; a list there still notes which of its children changed. The
        // object itself may be stamped only by being made in this change: its ancestors go on.
        bool stamped = o->changed == revision;
        // On the first round child is unset, so a list logs a change inside one of its children
        // but not a change to itself.
        if (child && o->type == ObjType::List) {
            auto& log = o->seq()->part().children;
            if (!log) log = std::make_unique<ChildLog>();
            log->note(*child, revision);
        }
        if (stamped && child) break;
        o->changed = revision;
        if (id == ROOT) break;
        child = id;
        // The id is read first, because the next line replaces o.
        id = objects.id_at(o->parent_place);
        o = &objects.at(o->parent_place);
    }
}

Result<void> State::apply(const Op& op, OpId id) {
    return apply(view_of(op), id);
}

// Applies one operation under the given id and, while logging, records how to take it back. Every
// error is returned before a value, element or object is altered; only revision stamps may have
// moved by then.
Result<void> State::apply(const OpView& op, OpId id) {
    Obj* o = obj(op.obj);
    if (!o) return base::error("operation on an unknown object");
    // Within a change the operations share one revision; outside it each takes its own.
    if (!in_change) touch();
    mark_changed(o, op.obj);
    bool makes = op.action == Action::Make || op.action == Action::InsertMake;
    if (makes && objects.find(obj_of(id))) return base::error("duplicate object id");

    // Called last in the make cases, so the object's undo record lies above that of the key or
    // element holding it, and undo_to removes the object first.
    auto create = [&] {
        objects.add(obj_of(id), Obj(op.make_type, *objects.place_of(op.obj), revision));
        if (logging) undo.push_back(Undo{Undo::Kind::Object, obj_of(id), {}, false, {}, {}, 0});
    };

    switch (op.action) {
        case Action::Put:
        case Action::Make:
        case Action::Delete:
        case Action::Increment: {
            if (op.action == Action::Increment && op.pred.empty())
                return base::error("increment names no counter");
            if (!op.on_elem) {
                if (o->type != ObjType::Map) return base::error("key operation on a sequence");
                auto& entries = o->map()->entries;
                // The key's id, looked up once for finding and adding.
                std::optional<std::uint32_t> key_id = keys.find(op.key);
                Values* v = entries.find(key_id, op.key);
                if (logging) {
                    // Copies the key's values before they change. The existed flag tells undo_to
                    // whether to put them back or to remove the key.
                    Undo u{
                        Undo::Kind::MapKey, op.obj, std::string(op.key), v != nullptr, {}, {}, 0};
                    if (v) u.old = *v;
                    undo.push_back(std::move(u));
                }
                if (op.action == Action::Increment) {
                    if (v) {
                        increment(*v, op);
                        // A key with no values left is erased, so an entry in the map has at least
                        // one value.
                        if (v->empty()) entries.erase(keys, op.key);
                    }
                    return base::ok();
                }
                if (!v) {
                    if (op.action == Action::Delete) return base::ok();
                    v = &entries.add_absent(keys, op.key, key_id);
                }
                // The old values go before the new one is added. A put naming id 3 on a key that
                // holds 3 and 4 leaves 4 and the new value.
                supersede(*v, op.pred);
                if (op.action != Action::Delete) v->push_back(cell_of(op, id));
                if (v->empty()) entries.erase(keys, op.key);
                if (makes) create();
                return base::ok();
            }
            if (o->type != ObjType::List) return base::error("element operation on a non-list");
            o->seq()->part().replaced = revision;
            auto pos = o->seq()->seq.find(op.elem);
            if (!pos) return base::error("operation on an unknown element");
            // The sequence stores a slot index for each list element; the values themselves lie in
            // slots() at that index.
            std::uint32_t slot = o->seq()->seq.at(*pos).value();
            Values& v = o->seq()->slots()[slot];
            if (logging) undo.push_back(Undo{Undo::Kind::Slot, op.obj, {}, false, v, op.elem, 0});
            if (op.action == Action::Increment) {
                increment(v, op);
                o->seq()->seq.set_visible(*pos, !v.empty());
                return base::ok();
            }
            supersede(v, op.pred);
            if (op.action != Action::Delete) v.push_back(cell_of(op, id));
            // An element without values is hidden, not removed, so later operations can still find
            // it by its id, and a concurrent put shows it again.
            o->seq()->seq.set_visible(*pos, !v.empty());
            if (makes) create();
            return base::ok();
        }
        case Action::Insert:
        case Action::InsertMake: {
            if (o->type != ObjType::List) return base::error("insert into a non-list");
            auto& s = *o->seq();
            std::optional<Sequence::Pos> ref;
            // A null elem names no left neighbour: ref stays unset and no lookup is made.
            if (!op.elem.null() && !(ref = s.seq.find(op.elem)))
                return base::error("insert after an unknown element");
            std::uint32_t slot = static_cast<std::uint32_t>(s.slots().size());
            // The slot index shares its 32 bits with the visible flag, so it must stay below
            // kVisible.
            if (slot >= kVisible) return base::error("list too long");
            s.slots().emplace_back(cell_of(op, id));
            std::uint32_t payload = slot | kVisible;
            s.seq.insert_after(ref, id, std::span(&payload, 1), rank);
            if (logging) undo.push_back(Undo{Undo::Kind::Elems, op.obj, {}, false, {}, id, 1});
            if (makes) create();
            return base::ok();
        }
        case Action::TextInsert: {
            if (o->type != ObjType::Text) return base::error("text insert into a non-text");
            auto& s = *o->seq();
            std::optional<Sequence::Pos> ref;
            if (!op.elem.null() && !(ref = s.seq.find(op.elem)))
                return base::error("insert after an unknown element");
            auto& cps = scratch;
            // The buffer is reused between inserts, and to_code_points appends, so it has to be
            // emptied first.
            cps.clear();
            to_code_points(op.text, cps);
            // Each code point takes one id, so a wrong count would upset the ids that follow. The
            // text "é" has two bytes but must have a count of 1.
            if (cps.size() != op.count) return base::error("text insert count mismatch");
            for (auto& c : cps) c |= kVisible;
            s.seq.insert_after(ref, id, cps, rank);
            if (logging)
                undo.push_back(Undo{Undo::Kind::Elems, op.obj, {}, false, {}, id, op.count});
            return base::ok();
        }
        case Action::TextDelete: {
            if (o->type != ObjType::Text) return base::error("text delete on a non-text");
            auto& s = o->seq()->seq;
            // All elements are looked up before the first is hidden, so an unknown id leaves the
            // text as it was. With elem counter 10 and count 3 these are 10, 11 and 12.
            std::vector<Sequence::Pos> found;
            found.reserve(op.count);
            for (std::uint64_t i = 0; i < op.count; ++i) {
                auto p = s.find(OpId{op.elem.counter + i, op.elem.actor});
                if (!p) return base::error("delete of an unknown element");
                found.push_back(*p);
            }
            for (std::uint64_t i = 0; i < op.count; ++i) {
                // An element hidden earlier gets no record, so taking back this delete does not
                // revive what another one removed.
                if (!s.at(found[i]).visible()) continue;
                s.set_visible(found[i], false);
                if (logging)
                    undo.push_back(Undo{Undo::Kind::Revive,
                                        op.obj,
                                        {},
                                        false,
                                        {},
                                        OpId{op.elem.counter + i, op.elem.actor},
                                        1});
            }
            return base::ok();
        }
    }
    return base::error("unknown operation");
}

// Pops records, newest first, until mark of them are left. The order matters, as each record
// describes the state just before its own operation. A mark at or above the current size does
// nothing.
void State::undo_to(std::size_t mark) {
    if (undo.size() > mark) touch();
    while (undo.size() > mark) {
        Undo u = std::move(undo.back());
        undo.pop_back();
        // Done before the switch, while an object about to be removed can still lead to its
        // parent.
        mark_changed(u.obj);
        Obj* o = obj(u.obj);
        switch (u.kind) {
            case Undo::Kind::Object:
                objects.remove_last(u.obj);
                break;
            case Undo::Kind::MapKey:
                if (u.existed)
                    o->map()->entries.get_or_add(keys, u.key) = std::move(u.old);
                else
                    o->map()->entries.erase(keys, u.key);
                break;
            case Undo::Kind::Slot: {
                o->seq()->part().replaced = revision;
                auto pos = o->seq()->seq.find(u.first);
                std::uint32_t slot = o->seq()->seq.at(*pos).value();
                o->seq()->slots()[slot] = std::move(u.old);
                // Visibility is worked out from the restored values, so the record needs no flag
                // for it.
                o->seq()->seq.set_visible(*pos, !o->seq()->slots()[slot].empty());
                break;
            }
            case Undo::Kind::Elems:
                o->seq()->part().replaced = revision;
                for (std::uint64_t i = u.count; i-- > 0;) {
                    o->seq()->seq.erase(OpId{u.first.counter + i, u.first.actor});
                    // The last slot is the one this insert appended, since later inserts have
                    // already been taken back.
                    if (o->type == ObjType::List) o->seq()->slots().pop_back();
                }
                break;
            case Undo::Kind::Revive:
                o->seq()->seq.set_visible(*o->seq()->seq.find(u.first), true);
                break;
        }
    }
}

// Applies an operation made here and queues it. It uses op.count ids: with max_op at 7, a text of
// three code points takes 8 to 10 and max_op becomes 10. On failure neither max_op nor the queue
// moves.
Result<void> State::local(Op op) {
    if (pending.empty()) pending_start = max_op + 1;
    OpId id{max_op + 1, self};
    auto r = apply(op, id);
    assert(r.ok() && "local operations are checked before they are built");
    // The assert is gone in builds with NDEBUG, where this line passes the error on.
    if (!r.ok()) return r;
    max_op += op.count;
    pending.push_back(std::move(op));
    return base::ok();
}

}  // namespace crdt::detail
