/*
 * Converts a 32-byte endpoint id to 64 lowercase hex digits and back, refusing uppercase so that
 * each id has a single text form.
 */
#include "p2p/endpoint_id.hpp"

#include "base/hex.hpp"

namespace p2p {

std::string EndpointId::to_text() const {
    return base::hex_lower(key);
}

base::Result<EndpointId> EndpointId::from_text(std::string_view text) {
    if (text.size() != 64) return base::error("endpoint id is not 64 hex digits");
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    EndpointId id;
    for (size_t i = 0; i < 32; ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return base::error("endpoint id is not lowercase hex");
        // The first digit is the high half: "af" gives 10 and 15, hence 10 * 16 + 15 = 175.
        id.key[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return id;
}

}  // namespace p2p
