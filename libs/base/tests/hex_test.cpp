/*
 * Checks digit order, zero padding and the empty input of the hex conversion.
 */
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(base_Hex, TwoLowercaseDigitsPerByteHighNibbleFirst) {
    const std::array<std::uint8_t, 4> bytes{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(base::hex_lower(bytes), "000fa5ff");
    EXPECT_EQ(base::hex_lower({}), "");
}

}  // namespace
