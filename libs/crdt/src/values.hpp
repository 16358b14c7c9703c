#pragma once
// The writes a map key or list element holds, packed: a document of 100,000 messages holds
// about a million of them. One write is a 24-byte cell: its op id, a kind tag and 10 bytes of
// value (numbers and texts up to 10 bytes inline, longer texts on the heap). An object's id is
// the id of the op that made it, so an object value needs no room of its own. Concurrent
// writes, which are rare, spill into a vector.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "model.hpp"

namespace crdt::detail {

class Cell {
  public:
    Cell() = default;
    Cell(OpId id, const ScalarRef& s);
    // The object made by the op `id`.
    Cell(OpId id, ObjType type);
    Cell(const Cell& o) { copy_from(o); }
    Cell(Cell&& o) noexcept { steal(o); }
    Cell& operator=(const Cell& o) {
        if (this != &o) {
            release();
            copy_from(o);
        }
        return *this;
    }
    Cell& operator=(Cell&& o) noexcept {
        if (this != &o) {
            release();
            steal(o);
        }
        return *this;
    }
    ~Cell() { release(); }

    OpId id() const { return {counter_, actor_}; }
    Value value() const;
    bool holds_counter() const { return tag_ == kCounter; }
    void add_to_counter(std::int64_t by) {
        p_.i = static_cast<std::int64_t>(static_cast<std::uint64_t>(p_.i) +
                                         static_cast<std::uint64_t>(by));
    }
    // Whether this cell holds the scalar s (counters never compare equal: each write counts).
    bool holds(const Scalar& s) const;

  private:
    friend class Values;
    enum Tag : std::uint8_t {
        kEmpty,
        kMany,
        kNull,
        kString,
        kInt,
        kUint,
        kFloat,
        kFalse,
        kTrue,
        kCounter,
        kTime,
        kBytes,
        kMap,
        kList,
        kText
    };
    static constexpr std::uint8_t kOnHeap = 0xff;
    bool has_chars() const { return tag_ == kString || tag_ == kBytes; }
    // Inline texts start in head_ and run on into p_: the two are adjacent, 10 bytes in all.
    static constexpr std::size_t kInline = 10;
    const char* inline_chars() const { return reinterpret_cast<const char*>(this) + kHeadAt; }
    char* inline_chars() { return reinterpret_cast<char*>(this) + kHeadAt; }
    std::string_view chars() const {
        if (len_ != kOnHeap) return {inline_chars(), len_};
        std::size_t n;
        std::memcpy(&n, p_.heap, sizeof n);
        return {p_.heap + sizeof n, n};
    }
    void set_chars(const void* data, std::size_t n);
    void copy_from(const Cell& o);
    void steal(Cell& o) {
        std::memcpy(static_cast<void*>(this), &o, sizeof *this);
        o.tag_ = kEmpty;
    }
    void release() {
        if (tag_ == kMany || (has_chars() && len_ == kOnHeap)) free_heap();
        tag_ = kEmpty;
    }
    void free_heap();

    std::uint64_t counter_ = 0;
    std::uint32_t actor_ = 0;
    std::uint8_t tag_ = kEmpty;
    std::uint8_t len_ = kOnHeap;          // texts: their length when inline
    [[maybe_unused]] char head_[2] = {};  // the first bytes of an inline text
    union {
        std::int64_t i;
        std::uint64_t u;
        double f;
        char* heap;  // a size_t length, then the bytes
        std::vector<Cell>* many;
    } p_{};
    static constexpr std::size_t kHeadAt = sizeof(std::uint64_t) + sizeof(std::uint32_t) + 2;
};

static_assert(sizeof(Cell) == 24);

class Values {
  public:
    Values() = default;
    explicit Values(Cell one) : c_(std::move(one)) {}

    std::size_t size() const {
        if (c_.tag_ == Cell::kEmpty) return 0;
        return c_.tag_ == Cell::kMany ? c_.p_.many->size() : 1;
    }
    bool empty() const { return c_.tag_ == Cell::kEmpty; }
    Cell* begin() {
        if (c_.tag_ == Cell::kMany) return c_.p_.many->data();
        return c_.tag_ == Cell::kEmpty ? nullptr : &c_;
    }
    Cell* end() { return begin() + size(); }
    const Cell* begin() const { return const_cast<Values*>(this)->begin(); }
    const Cell* end() const { return begin() + size(); }
    const Cell& operator[](std::size_t i) const { return begin()[i]; }

    void push_back(Cell r);
    template <typename P>
    void erase_if(P pred) {
        if (c_.tag_ != Cell::kMany) {
            if (c_.tag_ != Cell::kEmpty && pred(std::as_const(c_))) c_ = Cell();
            return;
        }
        auto& many = *c_.p_.many;
        std::erase_if(many, [&](const Cell& r) { return pred(r); });
        if (many.size() == 1) {
            Cell last = std::move(many.front());
            c_ = std::move(last);
        } else if (many.empty()) {
            c_ = Cell();
        }
    }

  private:
    Cell c_;  // the one write, or (kMany) the vector of them
};

}  // namespace crdt::detail
