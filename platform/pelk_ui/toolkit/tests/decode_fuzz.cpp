// Picture bytes come from peers: every decoder must refuse what it cannot read, never crash.

#include <cstddef>
#include <cstdint>

#include "pelk_ui/image_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small limit keeps the fuzzer fast; the header checks are what it exercises.
    auto picture = pelk_ui::image_store::decode_picture({data, size}, 1 << 20);
    if (picture &&
        picture->rgba.size() != static_cast<std::size_t>(picture->width) * picture->height * 4) {
        __builtin_trap();
    }
    return 0;
}
