/*
 * Runs arbitrary bytes through the ChatOperation decoder and the shared write-and-reread check.
 */
#include "model/chat_operation.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return check_round_trip(
        data, size, [](std::string_view text) { return model::decode_chat_operation(text); });
}
