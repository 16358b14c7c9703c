#pragma once
// Fixed-width unsigned integers in byte strings, for our file formats and wire frames. A load
// reads sizeof(T) bytes at `at`; the caller has checked that they are there.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace base {

template <std::unsigned_integral T>
T load_le(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(T{bytes[at + i]} << (8 * i));
    return value;
}

template <std::unsigned_integral T>
T load_be(std::span<const std::uint8_t> bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<T>((value << 8) | bytes[at + i]);
    return value;
}

template <std::unsigned_integral T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <std::unsigned_integral T>
void append_be(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = sizeof(T); i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace base
