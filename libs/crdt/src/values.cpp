/*
 * Builds, copies and reads the cells that hold the values of map keys and list elements. A Cell
 * keeps an operation id, a tag and a small payload; short strings and byte arrays lie inside it,
 * longer ones in a heap block of its own. Operations arrive as views made by view_of and
 * scalar_ref, and the Cell copies the characters it needs from them. Values holds a single Cell
 * directly and moves to a vector when a second one comes.
 */
#include "values.hpp"

#include <cstddef>
#include <type_traits>

namespace crdt::detail {

Cell::Cell(OpId id, ObjType type) : counter_(id.counter), actor_(id.actor) {
    tag_ = type == ObjType::Map ? kMap : type == ObjType::List ? kList : kText;
}

Cell::Cell(OpId id, const ScalarRef& s) : counter_(id.counter), actor_(id.actor) {
    using K = ScalarRef::Kind;
    switch (s.kind) {
        case K::Null:
            tag_ = kNull;
            break;
        case K::String:
            tag_ = kString, set_chars(s.chars.data(), s.chars.size());
            break;
        case K::Int:
            tag_ = kInt, p_.i = s.i;
            break;
        case K::Uint:
            tag_ = kUint, p_.u = s.u;
            break;
        case K::Float:
            tag_ = kFloat, p_.f = s.f;
            break;
        case K::Bool:
            // A bool needs no payload, as the tag itself tells true from false.
            tag_ = s.i ? kTrue : kFalse;
            break;
        case K::Counter:
            tag_ = kCounter, p_.i = s.i;
            break;
        case K::Time:
            tag_ = kTime, p_.i = s.i;
            break;
        case K::Bytes:
            tag_ = kBytes, set_chars(s.chars.data(), s.chars.size());
            break;
    }
}

// The characters of a string or byte array are borrowed, so the scalar must outlive the result.
ScalarRef scalar_ref(const Scalar& scalar) {
    using K = ScalarRef::Kind;
    ScalarRef r;
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Null>) {
                r.kind = K::Null;
            } else if constexpr (std::is_same_v<T, std::string>) {
                r.kind = K::String, r.chars = s;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                r.kind = K::Int, r.i = s;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                r.kind = K::Uint, r.u = s;
            } else if constexpr (std::is_same_v<T, double>) {
                r.kind = K::Float, r.f = s;
            } else if constexpr (std::is_same_v<T, bool>) {
                r.kind = K::Bool, r.i = s ? 1 : 0;
            } else if constexpr (std::is_same_v<T, Counter>) {
                r.kind = K::Counter, r.i = s.value;
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                r.kind = K::Time, r.i = s.millis;
            } else {
                // A new alternative in Scalar fails to compile here instead of being read as
                // bytes.
                static_assert(std::is_same_v<T, Bytes>);
                r.kind = K::Bytes, r.chars = {reinterpret_cast<const char*>(s.data()), s.size()};
            }
        },
        scalar);
    return r;
}

OpView view_of(const Op& op) {
    OpView v;
    v.action = op.action;
    v.on_elem = op.on_elem;
    v.obj = op.obj;
    v.key = op.key;
    v.elem = op.elem;
    v.pred = op.pred;
    // The other actions leave the view's value at its default, whatever op.value holds.
    if (op.action == Action::Put || op.action == Action::Insert || op.action == Action::Increment)
        v.value = scalar_ref(op.value);
    v.make_type = op.make_type;
    v.text = op.text;
    v.count = op.count;
    return v;
}

// Stores up to kInline bytes inside the cell and more in a heap block that begins with the length:
// where size_t has 8 bytes, 100 characters take 108. An earlier block is not freed, so the cell
// must not own one on entry.
void Cell::set_chars(const void* data, std::size_t n) {
    static_assert(offsetof(Cell, head_) == kHeadAt && offsetof(Cell, p_) == kHeadAt + 2);
    if (n <= kInline) {
        len_ = static_cast<std::uint8_t>(n);
        // An empty view may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n) std::memcpy(inline_chars(), data, n);
        return;
    }
    len_ = kOnHeap;
    p_.heap = new char[sizeof n + n];
    std::memcpy(p_.heap, &n, sizeof n);
    std::memcpy(p_.heap + sizeof n, data, n);
}

// The cell must own no heap memory on entry, since its pointer is overwritten.
void Cell::copy_from(const Cell& o) {
    // This brings over the id, the tag and any inline characters, but also the other cell's heap
    // pointer. The branches below replace that pointer with a copy; otherwise two cells would free
    // one block.
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    if (o.tag_ == kMany) {
        p_.many = new std::vector<Cell>(*o.p_.many);
    } else if (o.has_chars() && o.len_ == kOnHeap) {
        auto s = o.chars();
        set_chars(s.data(), s.size());
    }
}

// For a tag other than kMany, p_.heap is taken to be a character block, so this may be called only
// on a cell that owns heap memory.
void Cell::free_heap() {
    if (tag_ == kMany)
        delete p_.many;
    else
        delete[] p_.heap;
}

Value Cell::value() const {
    switch (tag_) {
        case kString:
            return Scalar{std::string(chars())};
        case kInt:
            return Scalar{p_.i};
        case kUint:
            return Scalar{p_.u};
        case kFloat:
            return Scalar{p_.f};
        case kFalse:
            return Scalar{false};
        case kTrue:
            return Scalar{true};
        case kCounter:
            return Scalar{Counter{p_.i}};
        case kTime:
            return Scalar{Timestamp{p_.i}};
        case kBytes: {
            auto s = chars();
            return Scalar{Bytes(s.begin(), s.end())};
        }
        case kMap:
            return Object{ObjType::Map, ObjId{counter_, actor_}};
        case kList:
            return Object{ObjType::List, ObjId{counter_, actor_}};
        case kText:
            return Object{ObjType::Text, ObjId{counter_, actor_}};
        // Besides kNull this takes in kEmpty and kMany, which hold no single value.
        default:
            return Scalar{Null{}};
    }
}

// Type and value must both match: a signed 1 does not equal an unsigned 1. A counter never
// matches, whatever its total, and neither does a NaN, which is unequal to itself.
bool Cell::holds(const Scalar& s) const {
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                return tag_ == kNull;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return tag_ == kString && chars() == v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return tag_ == kInt && p_.i == v;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                return tag_ == kUint && p_.u == v;
            } else if constexpr (std::is_same_v<T, double>) {
                return tag_ == kFloat && p_.f == v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return tag_ == (v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, Counter>) {
                return false;
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                return tag_ == kTime && p_.i == v.millis;
            } else {
                return tag_ == kBytes &&
                       chars() ==
                           std::string_view(reinterpret_cast<const char*>(v.data()), v.size());
            }
        },
        s);
}

// The first cell is kept in place, the second moves both into a new vector, and later ones are
// appended there. Order of arrival is kept, and ids are not compared.
void Values::push_back(Cell r) {
    if (c_.tag_ == Cell::kEmpty) {
        c_ = std::move(r);
    } else if (c_.tag_ != Cell::kMany) {
        auto many = new std::vector<Cell>();
        many->reserve(2);
        many->push_back(std::move(c_));
        many->push_back(std::move(r));
        // The old cell has been moved into the vector by now; the reset clears what is left of it
        // before the tag and pointer are set.
        c_ = Cell();
        c_.tag_ = Cell::kMany;
        c_.p_.many = many;
    } else {
        c_.p_.many->push_back(std::move(r));
    }
}

}  // namespace crdt::detail
