#pragma once
// A vector of plain values that holds its first element in place: a Text typed in one go has
// one span of ids, and a separate block for it would cost more than the span itself. The
// size of a std::vector (24 bytes for a 16-byte element), with the part of its interface the
// sequence uses.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace crdt::detail {

template <typename T>
class SmallVec {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    SmallVec() = default;
    SmallVec(const SmallVec&) = delete;
    SmallVec& operator=(const SmallVec&) = delete;
    SmallVec(SmallVec&& o) noexcept { take(o); }
    SmallVec& operator=(SmallVec&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    ~SmallVec() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return cap_ > 1 ? p_.heap : &p_.one; }
    T* end() { return begin() + size_; }
    const T* begin() const { return const_cast<SmallVec*>(this)->begin(); }
    const T* end() const { return begin() + size_; }
    T& operator[](std::size_t i) { return begin()[i]; }
    const T& operator[](std::size_t i) const { return begin()[i]; }
    T& back() { return begin()[size_ - 1]; }
    const T& back() const { return begin()[size_ - 1]; }

    void push_back(const T& v) { insert(end(), &v, &v + 1); }
    T* insert(T* at, const T& v) { return insert(at, &v, &v + 1); }
    // Inserts [first, last), which must not lie in this vector.
    T* insert(T* at, const T* first, const T* last) {
        auto pos = static_cast<std::size_t>(at - begin());
        auto n = static_cast<std::uint32_t>(last - first);
        reserve(size_ + n);
        T* b = begin();
        std::memmove(static_cast<void*>(b + pos + n), b + pos, (size_ - pos) * sizeof(T));
        std::memcpy(static_cast<void*>(b + pos), first, n * sizeof(T));
        size_ += n;
        return b + pos;
    }
    T* erase(T* at) {
        T* b = begin();
        auto pos = static_cast<std::size_t>(at - b);
        std::memmove(static_cast<void*>(b + pos), b + pos + 1, (size_ - pos - 1) * sizeof(T));
        --size_;
        return b + pos;
    }
    void resize(std::size_t n) {
        reserve(n);
        for (std::size_t i = size_; i < n; ++i) begin()[i] = T{};
        size_ = static_cast<std::uint32_t>(n);
    }

    // Gives back the room past the elements.
    void shrink_to_fit() {
        if (cap_ <= 1 || size_ == cap_) return;
        if (size_ <= 1) {
            T one = size_ ? p_.heap[0] : T{};
            ::operator delete(p_.heap);
            p_.one = one;
            cap_ = 1;
            return;
        }
        T* fit = static_cast<T*>(::operator new(size_ * sizeof(T)));
        std::memcpy(static_cast<void*>(fit), p_.heap, size_ * sizeof(T));
        ::operator delete(p_.heap);
        p_.heap = fit;
        cap_ = size_;
    }

  private:
    void reserve(std::size_t n) {
        if (n <= cap_) return;
        std::size_t cap = std::max<std::size_t>(n, 2 * std::size_t{cap_});
        T* grown = static_cast<T*>(::operator new(cap * sizeof(T)));
        std::memcpy(static_cast<void*>(grown), begin(), size_ * sizeof(T));
        release();
        p_.heap = grown;
        cap_ = static_cast<std::uint32_t>(cap);
    }
    void release() {
        if (cap_ > 1) ::operator delete(p_.heap);
        cap_ = 1;
    }
    void take(SmallVec& o) {
        std::memcpy(static_cast<void*>(&p_), &o.p_, sizeof p_);
        size_ = o.size_;
        cap_ = o.cap_;
        o.size_ = 0;
        o.cap_ = 1;
    }

    union Store {
        T one;
        T* heap;
    } p_{};
    std::uint32_t size_ = 0;
    std::uint32_t cap_ = 1;  // above 1: the elements are on the heap
};

}  // namespace crdt::detail
