// The public face of the document: reads from the materialised state and local writes.

#include "crdt/document.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include "impl.hpp"
#include "utf8.hpp"

namespace crdt {

using detail::Action;
using detail::Op;
using detail::OpId;
using detail::State;

namespace {

ActorId random_actor() {
    ActorId a(16);
    gnutls_rnd(GNUTLS_RND_NONCE, a.data(), a.size());
    return a;
}

// Only the text alternative is inspected; a scalar of another type passes unchanged.
Result<void> check_scalar(const Scalar& v) {
    if (auto s = std::get_if<std::string>(&v); s && !detail::valid_utf8(*s))
        return base::error("invalid UTF-8 text");
    return base::ok();
}

// A key or element with several concurrent values never counts as equal, even if one of them
// matches, so writing that value again still produces an operation that names them all as
// predecessors.
bool same_scalar(const detail::Values& v, const Scalar& s) {
    if (v.size() != 1) return false;
    return v[0].holds(s);
}

std::vector<OpId> ids_of(const detail::Values& v) {
    std::vector<OpId> out;
    out.reserve(v.size());
    for (auto& r : v) out.push_back(r.id());
    return out;
}

}  // namespace

Document::Document() : Document(random_actor()) {}

// An actor id must be 1 to 255 bytes long; other lengths are replaced by a random id rather than
// refused. From here on the document refers to its actor by the index kept in `self`, not by the
// bytes.
Document::Document(ActorId actor) : impl_(std::make_unique<Impl>()) {
    if (actor.empty() || actor.size() > 255) actor = random_actor();
    impl_->self = impl_->actor_index(actor);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const {
    return impl_->actors[impl_->self];
}

// The pending change takes its author from `self` when it is closed, so it has to be committed
// before `self` moves. An id of unusable length keeps the current actor, but the commit has
// happened by then.
void Document::set_actor(ActorId actor) {
    commit();
    if (actor.empty() || actor.size() > 255) return;
    impl_->self = impl_->actor_index(actor);
}

std::optional<Value> Document::get(ObjId map, std::string_view key) const {
    auto o = impl_->obj(map);
    if (!o || o->type != ObjType::Map) return std::nullopt;
    auto v = o->map()->entries.find(impl_->keys, key);
    if (!v) return std::nullopt;
    // Concurrent writes can leave several values under one key; readers see the one with the
    // greatest operation id, while the others stay stored.
    return impl_->winner(*v)->value();
}

// `index` counts visible elements only, so it goes through nth_visible to become a position in the
// sequence, which also holds deleted ones. What an element's value means depends on the object: in
// a text it is the code point itself, in a list it is an index into slots().
std::optional<Value> Document::get(ObjId list, std::size_t index) const {
    auto o = impl_->obj(list);
    if (!o || o->type == ObjType::Map || index >= o->seq()->seq.visible()) return std::nullopt;
    auto e = o->seq()->seq.at(o->seq()->seq.nth_visible(index));
    if (o->type == ObjType::Text) {
        std::string s;
        detail::append_utf8(s, e.value());
        return Value{Scalar{std::move(s)}};
    }
    return impl_->winner(o->seq()->slots()[e.value()])->value();
}

std::vector<std::string> Document::keys(ObjId map) const {
    std::vector<std::string> out;
    auto o = impl_->obj(map);
    if (!o || o->type != ObjType::Map) return out;
    out.reserve(o->map()->entries.size());
    o->map()->entries.for_each(
        impl_->keys, [&](const std::string& k, const detail::Values&) { out.push_back(k); });
    return out;
}

// Counts keys for a map, visible elements for a list and code points, not bytes, for a text. An
// unknown object reads as empty.
std::size_t Document::length(ObjId obj) const {
    auto o = impl_->obj(obj);
    if (!o) return 0;
    return o->type == ObjType::Map ? o->map()->entries.size() : o->seq()->seq.visible();
}

std::optional<std::string> Document::text(ObjId text) const {
    auto o = impl_->obj(text);
    if (!o || o->type != ObjType::Text) return std::nullopt;
    // Sized exactly before it is written: callers keep the string, and room for the widest
    // case would be four times a chat line of ASCII.
    const auto& seq = o->seq()->seq;
    std::size_t bytes = 0;
    // Both passes must skip the same elements and agree on the width of each code point, or the
    // second would write past the buffer or leave zero bytes at its end. For "aé€" the sum is 1 +
    // 2 + 3 = 6 bytes. The visibility flag shares the payload with the code point and is masked
    // off before the comparison.
    seq.for_each_payload([&](std::uint32_t payload) {
        if (!(payload & detail::kVisible)) return;
        std::uint32_t cp = payload & ~detail::kVisible;
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    });
    std::string s(bytes, '\0');
    char* out = s.data();
    seq.for_each_payload([&](std::uint32_t payload) {
        if (!(payload & detail::kVisible)) return;
        std::uint32_t cp = payload & ~detail::kVisible;
        if (cp < 0x80) {
            *out++ = static_cast<char>(cp);
        } else {
            std::string wide;
            detail::append_utf8(wide, cp);
            for (char c : wide) *out++ = c;
        }
    });
    return s;
}

std::uint64_t Document::revision() const {
    return impl_->revision;
}

std::uint64_t Document::changed_at(ObjId obj) const {
    auto o = impl_->obj(obj);
    return o ? o->changed : 0;
}

// The result has one entry per visible element, so its positions match list indices; an element
// whose winning value is a scalar yields an empty entry instead of being left out.
std::vector<std::optional<Object>> Document::list_objects(ObjId list) const {
    std::vector<std::optional<Object>> out;
    auto o = impl_->obj(list);
    if (!o || o->type != ObjType::List) return out;
    out.reserve(o->seq()->seq.visible());
    o->seq()->seq.for_each([&](const detail::Elem& e) {
        if (!e.visible()) return;
        auto value = impl_->winner(o->seq()->slots()[e.value()])->value();
        auto* object = std::get_if<Object>(&value);
        out.push_back(object ? std::optional<Object>(*object) : std::nullopt);
    });
    return out;
}

// An empty optional means the question cannot be answered (not a list, or the log no longer
// reaches back to `since`) and the caller has to look at the whole list; an empty vector means no
// child changed.
std::optional<std::vector<ObjId>> Document::changed_children(ObjId list,
                                                             std::uint64_t since) const {
    auto o = impl_->obj(list);
    if (!o || o->type != ObjType::List) return std::nullopt;
    std::vector<ObjId> out;
    const auto* log = o->seq()->children();
    if (!log) return out;
    if (since < log->complete_after) return std::nullopt;
    // Revisions ascend in the log, so the backward walk can stop at the first entry not above
    // `since`. Children come out most recently changed first and once each: with (4, A), (6, B),
    // (7, A) and `since` 5 the result is A, B.
    for (auto it = log->entries.rbegin(); it != log->entries.rend() && it->first > since; ++it) {
        if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    }
    return out;
}

std::uint64_t Document::replaced_at(ObjId list) const {
    auto o = impl_->obj(list);
    return o && o->type == ObjType::List ? o->seq()->replaced() : 0;
}

std::uint64_t Document::instance() const {
    return impl_->instance;
}

std::optional<ObjType> Document::object_type(ObjId obj) const {
    auto o = impl_->obj(obj);
    if (!o) return std::nullopt;
    return o->type;
}

namespace {

Result<const detail::Obj*> need(const State& d, ObjId id, ObjType type) {
    auto o = d.obj(id);
    if (!o) return base::error("unknown object");
    if (o->type != type) return base::error("object of the wrong kind");
    return o;
}

}  // namespace

// All checks run before the operation is built, so a refused write leaves nothing pending. The
// predecessors are every value the key holds now, not just the winner, and the action stays at the
// default of Op, as it does in set().
Result<void> Document::put(ObjId map, std::string_view key, Scalar value) {
    TRY_ASSIGN(auto o, need(*impl_, map, ObjType::Map));
    if (!detail::valid_utf8(key)) return base::error("invalid UTF-8 key");
    TRY(check_scalar(value));
    Op op;
    op.obj = map;
    op.key = std::string(key);
    if (auto v = o->map()->entries.find(impl_->keys, key)) {
        if (same_scalar(*v, value)) return base::ok();  // nothing would change
        op.pred = ids_of(*v);
    }
    op.value = std::move(value);
    return impl_->local(std::move(op));
}

// Unlike put(), this has no shortcut for an unchanged key: each call makes a new object, even
// where the key already holds one of the same type.
Result<ObjId> Document::put_object(ObjId map, std::string_view key, ObjType type) {
    TRY_ASSIGN(auto o, need(*impl_, map, ObjType::Map));
    if (!detail::valid_utf8(key)) return base::error("invalid UTF-8 key");
    Op op;
    op.action = Action::Make;
    op.obj = map;
    op.key = std::string(key);
    op.make_type = type;
    if (auto v = o->map()->entries.find(impl_->keys, key)) op.pred = ids_of(*v);
    // An object's id is the id of the operation that makes it, which is the next free one: with
    // max_op at 41 it is 42 of this actor. It has to be worked out before local(), which advances
    // max_op.
    ObjId made{impl_->max_op + 1, impl_->self};
    TRY(impl_->local(std::move(op)));
    return made;
}

namespace {

// `values` points into the list's slots vector, which may reallocate when elements are added, so
// callers copy the ids they need out of it before they call local().
struct ListAt {
    const detail::Obj* obj;
    OpId elem;
    const detail::Values* values;
};

Result<ListAt> list_element(const State& d, ObjId list, std::size_t index) {
    TRY_ASSIGN(auto o, need(d, list, ObjType::List));
    // The index must name an existing element, so the visible count itself is refused here,
    // whereas the insert methods accept it.
    if (index >= o->seq()->seq.visible()) return base::error("index out of range");
    auto e = o->seq()->seq.at(o->seq()->seq.nth_visible(index));
    return ListAt{o, e.id(), &o->seq()->slots()[e.value()]};
}

// The element a new one at `index` goes after: the visible one before it, or the head.
OpId insert_ref(const detail::Sequence& s, std::size_t index) {
    // A default OpId stands for the head of the sequence. For index 2 the reference is the second
    // visible element, nth_visible(1).
    if (index == 0) return {};
    return s.at(s.nth_visible(index - 1)).id();
}

}  // namespace

Result<void> Document::set(ObjId list, std::size_t index, Scalar value) {
    TRY_ASSIGN(auto at, list_element(*impl_, list, index));
    TRY(check_scalar(value));
    if (same_scalar(*at.values, value)) return base::ok();
    Op op;
    op.on_elem = true;
    op.obj = list;
    op.elem = at.elem;
    op.pred = ids_of(*at.values);
    op.value = std::move(value);
    return impl_->local(std::move(op));
}

Result<void> Document::insert(ObjId list, std::size_t index, Scalar value) {
    TRY_ASSIGN(auto o, need(*impl_, list, ObjType::List));
    // An index equal to the visible count appends.
    if (index > o->seq()->seq.visible()) return base::error("index out of range");
    TRY(check_scalar(value));
    Op op;
    op.action = Action::Insert;
    op.on_elem = true;
    op.obj = list;
    op.elem = insert_ref(o->seq()->seq, index);
    op.value = std::move(value);
    return impl_->local(std::move(op));
}

Result<ObjId> Document::insert_object(ObjId list, std::size_t index, ObjType type) {
    TRY_ASSIGN(auto o, need(*impl_, list, ObjType::List));
    if (index > o->seq()->seq.visible()) return base::error("index out of range");
    Op op;
    op.action = Action::InsertMake;
    op.on_elem = true;
    op.obj = list;
    op.elem = insert_ref(o->seq()->seq, index);
    op.make_type = type;
    // Predicted before local() as in put_object(), and only handed out once the operation has
    // succeeded.
    ObjId made{impl_->max_op + 1, impl_->self};
    TRY(impl_->local(std::move(op)));
    return made;
}

Result<void> Document::delete_key(ObjId map, std::string_view key) {
    TRY_ASSIGN(auto o, need(*impl_, map, ObjType::Map));
    auto v = o->map()->entries.find(impl_->keys, key);
    // Deleting an absent key succeeds without an operation, so nothing becomes pending.
    if (!v) return base::ok();
    Op op;
    op.action = Action::Delete;
    op.obj = map;
    op.key = std::string(key);
    op.pred = ids_of(*v);
    return impl_->local(std::move(op));
}

Result<void> Document::delete_at(ObjId list, std::size_t index) {
    TRY_ASSIGN(auto at, list_element(*impl_, list, index));
    Op op;
    op.action = Action::Delete;
    op.on_elem = true;
    op.obj = list;
    op.elem = at.elem;
    op.pred = ids_of(*at.values);
    return impl_->local(std::move(op));
}

// `pos` and `del` count visible code points, while `insert` is UTF-8. The deletions are applied
// first, then the new text goes in as a single operation.
Result<void> Document::splice_text(ObjId text, std::size_t pos, std::size_t del,
                                   std::string_view insert) {
    TRY_ASSIGN(auto o, need(*impl_, text, ObjType::Text));
    if (!detail::valid_utf8(insert)) return base::error("invalid UTF-8 text");
    auto& s = o->seq()->seq;
    // The first test keeps the subtraction from wrapping, and comparing `del` with the remainder
    // avoids an overflow in pos + del. With 5 visible, pos 4 and del 2 are refused because 2 > 1.
    if (pos > s.visible() || del > s.visible() - pos) return base::error("splice out of range");
    // The element before `pos` lies outside the deleted range, so this reference still fits once
    // the deletions are applied.
    OpId ref = insert_ref(s, pos);
    if (del > 0) {
        // Consecutive ids become one operation each, in the order they are deleted.
        std::vector<Op> ops;
        // The operations are collected in full before the first is applied, because applying them
        // changes the very sequence this walk reads.
        auto p = s.nth_visible(pos);
        // Only visible elements advance `n`; already deleted ones are stepped over. The range
        // check above guarantees that `del` visible elements follow.
        for (std::size_t n = 0; n < del;) {
            auto e = s.at(p);
            if (e.visible()) {
                // Ids 7, 8, 9 and 12 of one actor give two operations: one at 7 with count 3, one
                // at 12 with count 1. A change of actor or a gap in the counters starts a new one.
                if (!ops.empty() && ops.back().elem.actor == e.actor &&
                    ops.back().elem.counter + ops.back().count == e.counter) {
                    ops.back().count++;
                } else {
                    Op op;
                    op.action = Action::TextDelete;
                    op.on_elem = true;
                    op.obj = text;
                    op.elem = e.id();
                    ops.push_back(std::move(op));
                }
                ++n;
            }
            s.next(p);
        }
        for (auto& op : ops) TRY(impl_->local(std::move(op)));
    }
    if (!insert.empty()) {
        Op op;
        op.action = Action::TextInsert;
        op.on_elem = true;
        op.obj = text;
        op.elem = ref;
        op.text = std::string(insert);
        // The count is in code points because each inserted one takes an operation id of its own;
        // "é" is two bytes but counts as 1.
        op.count = detail::count_code_points(insert);
        TRY(impl_->local(std::move(op)));
    }
    return base::ok();
}

Result<void> Document::increment(ObjId map, std::string_view key, std::int64_t by) {
    TRY_ASSIGN(auto o, need(*impl_, map, ObjType::Map));
    auto values = o->map()->entries.find(impl_->keys, key);
    if (!values) return base::error("no counter under the key");
    auto w = impl_->winner(*values);
    // Only the winning value has to be a counter, though the operation names all current values as
    // predecessors.
    if (!w->holds_counter()) return base::error("the key holds no counter");
    // Tested after the lookups, so a zero step on a missing or wrong key still reports the error.
    if (by == 0) return base::ok();
    Op op;
    op.action = Action::Increment;
    op.obj = map;
    op.key = std::string(key);
    op.pred = ids_of(*values);
    op.value = by;
    return impl_->local(std::move(op));
}

void Document::commit(std::int64_t time_seconds) {
    impl_->commit(time_seconds);
}

// Undoing down to 0 is right because commit() empties the undo log, which leaves only records of
// pending operations in it. max_op then steps back so that the ids are used again: pending
// operations 42 to 44 return it to 41. No encoded change has carried those ids.
void Document::rollback() {
    if (impl_->pending.empty()) return;
    impl_->undo_to(0);
    impl_->pending.clear();
    impl_->max_op = impl_->pending_start - 1;
}

bool Document::has_pending() const {
    return !impl_->pending.empty();
}

// Closes the pending change first so that the heads cover local writes too, which is why this read
// is not const.
std::vector<ChangeHash> Document::heads() {
    commit();
    return impl_->head_hashes();
}

// Earlier pending writes are committed here, since a rollback drops everything pending and would
// otherwise take them along.
Transaction::Transaction(Document& doc) : doc_(doc) {
    doc_.commit();
}

// Leaving the scope without commit(), for instance on an early error return, discards the pending
// writes. Calls that commit on their way, such as heads() or set_actor(), put what was pending
// before them out of reach of this rollback.
Transaction::~Transaction() {
    if (!done_) doc_.rollback();
}

void Transaction::commit() {
    if (done_) return;
    doc_.commit();
    done_ = true;
}

}  // namespace crdt
