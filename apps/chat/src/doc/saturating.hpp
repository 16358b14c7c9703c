#pragma once
// Integer conversions and arithmetic on stored values. Stored integers come from any writer, so
// every step clamps instead of overflowing.

#include <cstdint>
#include <limits>
#include <optional>

namespace doc {

// Unsigned 32-bit fields ("order", "w", "h") read as the low 32 bits of the stored integer.
inline std::uint32_t read_u32(std::optional<std::int64_t> stored) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(stored.value_or(0)));
}

// Unsigned 64-bit fields: a negative stored value reads as 0.
inline std::uint64_t read_u64(std::optional<std::int64_t> stored) {
    std::int64_t value = stored.value_or(0);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// An unsigned 64-bit value as the signed integer the document stores.
inline std::int64_t saturating_i64(std::uint64_t value) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > max ? max : value);
}

inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return out;
}

inline std::uint32_t saturating_u32(std::int64_t value) {
    if (value <= 0) return 0;
    constexpr std::int64_t max = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > max ? max : value);
}

// One more than a stored order, held at the u32 limit rather than wrapping to the front.
inline std::uint32_t saturating_next(std::uint32_t order) {
    return order == std::numeric_limits<std::uint32_t>::max() ? order : order + 1;
}

}  // namespace doc
