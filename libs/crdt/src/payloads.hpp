#pragma once
// The payloads of one sequence chunk (a Text's code points or a list's slot indices, each with
// its visible bit): one byte each while every value is below 128, as in ASCII text, and four
// bytes each once one is not. A chat message's text costs a byte a character, not four.

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace crdt::detail {

class Payloads {
  public:
    static constexpr std::uint32_t kVisibleBit = 0x80000000u;

    std::uint32_t size() const {
        return static_cast<std::uint32_t>(wide_ ? bytes_.size() / 4 : bytes_.size());
    }
    bool empty() const { return bytes_.empty(); }
    std::uint32_t operator[](std::size_t i) const {
        if (!wide_) return widen(bytes_[i]);
        std::uint32_t v;
        std::memcpy(&v, bytes_.data() + 4 * i, 4);
        return v;
    }
    void set(std::size_t i, std::uint32_t v) {
        if (!wide_ && !fits(v)) to_wide();
        if (wide_)
            std::memcpy(bytes_.data() + 4 * i, &v, 4);
        else
            bytes_[i] = narrow(v);
    }
    void insert(std::size_t at, std::span<const std::uint32_t> items) {
        if (!wide_) {
            // One pass without a branch per item: it runs over every character loaded.
            std::uint32_t high = 0;
            for (auto v : items) high |= v & ~kVisibleBit;
            if (high >= 0x80) to_wide();
        }
        if (wide_) {
            bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(4 * at), 4 * items.size(),
                          0);
            std::memcpy(bytes_.data() + 4 * at, items.data(), 4 * items.size());
        } else {
            bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at), items.size(), 0);
            std::uint8_t* out = bytes_.data() + at;
            for (std::size_t k = 0; k < items.size(); ++k) out[k] = narrow(items[k]);
        }
    }
    void erase(std::size_t at) {
        std::size_t w = wide_ ? 4 : 1;
        auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(w * at);
        bytes_.erase(from, from + static_cast<std::ptrdiff_t>(w));
    }
    // Elements [from, to) of another chunk's payloads, in its width.
    void assign(const Payloads& o, std::size_t from, std::size_t to) {
        wide_ = o.wide_;
        std::size_t w = wide_ ? 4 : 1;
        bytes_.assign(o.bytes_.begin() + static_cast<std::ptrdiff_t>(w * from),
                      o.bytes_.begin() + static_cast<std::ptrdiff_t>(w * to));
    }
    // Keeps the first n and gives back the room past them.
    void shrink(std::size_t n) {
        bytes_.resize(wide_ ? 4 * n : n);
        bytes_.shrink_to_fit();
    }
    template <typename F>
    void for_each(F&& f) const {
        if (wide_) {
            for (std::size_t i = 0; i < bytes_.size(); i += 4) {
                std::uint32_t v;
                std::memcpy(&v, bytes_.data() + i, 4);
                f(v);
            }
        } else {
            for (auto b : bytes_) f(widen(b));
        }
    }

  private:
    static bool fits(std::uint32_t v) { return (v & ~kVisibleBit) < 0x80; }
    static std::uint8_t narrow(std::uint32_t v) {
        return static_cast<std::uint8_t>((v & 0x7f) | ((v & kVisibleBit) ? 0x80 : 0));
    }
    static std::uint32_t widen(std::uint8_t b) {
        return (b & 0x7fu) | ((b & 0x80) ? kVisibleBit : 0);
    }
    void to_wide() {
        std::vector<std::uint8_t> wide(bytes_.size() * 4);
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            std::uint32_t v = widen(bytes_[i]);
            std::memcpy(wide.data() + 4 * i, &v, 4);
        }
        bytes_ = std::move(wide);
        wide_ = true;
    }

    std::vector<std::uint8_t> bytes_;
    bool wide_ = false;
};

}  // namespace crdt::detail
