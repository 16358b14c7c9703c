/*
 * Appends integers of three widths in both byte orders to one buffer, checks the exact bytes, then
 * loads them back by offset.
 */
#include "base/byte_order.hpp"

#include <gtest/gtest.h>

namespace {

TEST(base_ByteOrder, LoadsReadWhatAppendsWrote) {
    std::vector<std::uint8_t> out{0xAA};  // a leading byte: loads take an offset
    base::append_le<std::uint16_t>(out, 0x1234);
    base::append_be<std::uint32_t>(out, 0x89ABCDEF);
    base::append_le<std::uint64_t>(out, 0x0102030405060708);
    const std::vector<std::uint8_t> expected{0xAA, 0x34, 0x12, 0x89, 0xAB, 0xCD, 0xEF, 0x08,
                                             0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(base::load_le<std::uint16_t>(out, 1), 0x1234);
    EXPECT_EQ(base::load_be<std::uint32_t>(out, 3), 0x89ABCDEFu);
    EXPECT_EQ(base::load_le<std::uint64_t>(out, 7), 0x0102030405060708u);
    // Offset 3 holds 89 AB CD EF, so a narrower big-endian load sees the high half.
    EXPECT_EQ(base::load_be<std::uint16_t>(out, 3), 0x89AB);
}

}  // namespace
