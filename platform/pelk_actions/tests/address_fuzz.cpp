#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pelk_actions/door.hpp"

// Any text either fails to decode or decodes to an address whose encoding is that text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto address = pelk_actions::door::ActionAddress::decode(text);
    if (address && address->encode() != text) __builtin_trap();
    return 0;
}
