// Peer bytes into the screen-share receiver and the camera decoder: neither may crash, hang or
// hand out a picture beyond the size limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pelk_callstream/decoder.hpp"
#include "pelk_callstream/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    pelk_callstream::session::VideoStreamReceiver receiver;
    for (const auto& picture : receiver.push(bytes)) {
        if (picture.width > 4096 || picture.height > 4096 ||
            picture.pixels.size() != std::size_t{picture.stride} * picture.height) {
            std::abort();
        }
    }
    pelk_callstream::decoder::H264Decoder decoder;
    if (auto picture = decoder.decode(bytes)) {
        if (picture->width > 4096 || picture->height > 4096) std::abort();
    }
    return 0;
}
