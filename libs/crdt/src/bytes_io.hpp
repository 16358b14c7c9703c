/*
 * Writer appends fields to a vector the caller owns, and Reader walks a span and takes the same
 * fields back. Nothing in the bytes marks a field's type, so a decoder must call the counterparts
 * of the Writer methods in exactly the order of writing. A failure sticks, which lets a caller
 * read a run of fields and test `bad()` once, before it uses them.
 */
#pragma once
// Little building blocks of our binary formats: LEB128 integers, length-prefixed byte strings.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crdt::detail {

class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void byte(std::uint8_t b) { out_.push_back(b); }
    void uleb(std::uint64_t v) {
        while (v >= 0x80) {
            // The low seven bits go first, and the top bit says that more follow: 300 becomes 0xAC
            // 0x02.
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void sleb(std::int64_t v) {
        // Zigzag keeps small negative numbers short by moving the sign to the lowest bit: 0, -1,
        // 1, -2 become 0, 1, 2, 3.
        uleb((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    void raw(const void* p, std::size_t n) {
        auto b = static_cast<const std::uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    void str(std::string_view s) {
        uleb(s.size());
        raw(s.data(), s.size());
    }
    void bytes(std::span<const std::uint8_t> b) {
        uleb(b.size());
        raw(b.data(), b.size());
    }
    void f64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        // Shifting fixes little-endian order whatever the host's byte order is.
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32le(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::size_t size() const { return out_.size(); }

  private:
    // Held by reference: the vector must outlive the writer, and `size()` includes what it held
    // before.
    std::vector<std::uint8_t>& out_;
};

// Reads without ever going past the end; a failed read sets the sticky `bad` flag and yields 0.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool bad() const { return bad_; }
    bool done() const { return pos_ >= in_.size(); }
    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return bad_ ? 0 : in_.size() - pos_; }
    void fail() { bad_ = true; }

    std::uint8_t byte() {
        if (pos_ >= in_.size()) return fail(), 0;
        return in_[pos_++];
    }
    std::uint64_t uleb() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= in_.size()) return fail(), 0;
            std::uint8_t b = in_[pos_++];
            // The tenth byte has room for bit 63 alone, so a larger value, or a continuation bit,
            // would not fit 64 bits.
            if (shift == 63 && b > 1) return fail(), 0;
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        return fail(), 0;
    }
    std::int64_t sleb() {
        std::uint64_t v = uleb();
        return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    // A count of items that each take at least `min_bytes`: refuses counts the input cannot hold.
    std::uint64_t count(std::size_t min_bytes = 1) {
        std::uint64_t n = uleb();
        // Dividing what remains avoids the overflow that multiplying `n` could cause: with 10
        // bytes left and items of 32, only a count of 0 passes.
        if (min_bytes && n > remaining() / min_bytes) return fail(), 0;
        return n;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        // `pos_` never passes the end, so the subtraction cannot wrap, whereas `pos_ + n` could
        // for a huge `n`.
        if (bad_ || n > in_.size() - pos_) return fail(), std::span<const std::uint8_t>{};
        auto s = in_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::string_view str() {
        // The result points into the input and is valid only as long as that is.
        auto s = take(uleb());
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }
    std::span<const std::uint8_t> bytes() { return take(uleb()); }
    double f64() {
        auto s = take(8);
        if (s.size() != 8) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(s[i]) << (8 * i);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    std::uint32_t u32le() {
        auto s = take(4);
        if (s.size() != 4) return 0;
        // The top byte is widened to unsigned first, as a shift by 24 in int could reach the sign
        // bit.
        return s[0] | (s[1] << 8) | (s[2] << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
    }

  private:
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

}  // namespace crdt::detail
