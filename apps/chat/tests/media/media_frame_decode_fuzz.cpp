// Whatever decodes must encode back to exactly the same bytes.
#include <cstdlib>

#include "media/media_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto frame = media::MediaFrame::decode({data, size});
    if (!frame) return 0;
    auto again = media::MediaFrame::encode(*frame);
    if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data))
        std::abort();
    return 0;
}
