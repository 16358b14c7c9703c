#pragma once
// The inner vocabulary of the document: operation ids, stored values and operations.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/document.hpp"

namespace crdt::detail {

// (counter, actor index). Counter 0 is "none": the head of a sequence, the root's id.
struct OpId {
    std::uint64_t counter = 0;
    std::uint32_t actor = 0;
    bool operator==(const OpId&) const = default;
    bool null() const { return counter == 0; }
};

inline ObjId obj_of(OpId id) {
    return ObjId{id.counter, id.actor};
}
inline OpId op_of(ObjId id) {
    return OpId{id.counter, id.actor};
}

enum class Action : std::uint8_t {
    Put = 0,         // scalar under a map key or into an existing list element
    Make = 1,        // new object under a map key or into an existing list element
    Insert = 2,      // new list element holding a scalar, after `elem`
    InsertMake = 3,  // new list element holding a new object, after `elem`
    Delete = 4,      // map key or list element
    Increment = 5,   // a counter, named by `pred`
    TextInsert = 6,  // `count` code points after `elem`, with consecutive ids
    TextDelete = 7,  // `count` Text elements with consecutive ids starting at `elem`
};

struct Op {
    Action action = Action::Put;
    bool on_elem = false;  // the target is a sequence element (elem), not a map key
    ObjId obj;
    std::string key;
    OpId elem;
    std::vector<OpId> pred;
    Scalar value;  // Put, Insert; Increment holds its int64 step
    ObjType make_type = ObjType::Map;
    std::string text;         // TextInsert, valid UTF-8
    std::uint64_t count = 1;  // op ids consumed
};

// A scalar as it arrives, its text or bytes still in the buffer it came in: a remote change is
// applied straight from its bytes, with no copy of any string but the one the state keeps.
struct ScalarRef {
    enum class Kind : std::uint8_t { Null, String, Int, Uint, Float, Bool, Counter, Time, Bytes };
    Kind kind = Kind::Null;
    std::int64_t i = 0;  // Int, Counter, Time; Bool as 0 or 1
    std::uint64_t u = 0;
    double f = 0;
    std::string_view chars;  // String, Bytes
};

ScalarRef scalar_ref(const Scalar& s);

// One operation to apply, viewing its strings and predecessors where they lie (an Op of the
// pending change, or a remote change's bytes).
struct OpView {
    Action action = Action::Put;
    bool on_elem = false;
    ObjId obj;
    std::string_view key;
    OpId elem;
    std::span<const OpId> pred;
    ScalarRef value;  // Put, Insert; Increment holds its step in `i`
    ObjType make_type = ObjType::Map;
    std::string_view text;
    std::uint64_t count = 1;
};

OpView view_of(const Op& op);

// A decoded change; actor fields are indices into the document's actor table.
struct Change {
    std::uint32_t actor = 0;
    std::uint64_t seq = 0;
    std::uint64_t start_op = 0;
    std::int64_t time = 0;
    std::vector<ChangeHash> deps;
    std::vector<Op> ops;
};

inline std::uint64_t ops_span(const std::vector<Op>& ops) {
    std::uint64_t n = 0;
    for (auto& op : ops) n += op.count;
    return n;
}

}  // namespace crdt::detail
