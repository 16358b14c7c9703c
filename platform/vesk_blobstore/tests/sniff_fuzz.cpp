/*
 * Feeds arbitrary bytes to sniff and traps if exactly one dimension is zero.
 */
#include <cstddef>
#include <cstdint>

#include "vesk/blobstore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto sniffed = vesk::blobstore::sniff({data, size});
    if ((sniffed.width == 0) != (sniffed.height == 0)) __builtin_trap();
    return 0;
}
