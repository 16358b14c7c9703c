#pragma once
// Shared body of the record fuzzers: any bytes give a record or an error, and a record that was
// read survives writing and reading again unchanged, byte for byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

template <typename Decode>
int check_round_trip(const std::uint8_t* data, std::size_t size, Decode decode) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = decode(text);
    if (!first.ok()) return 0;
    const std::string written = encode_json(*first);
    const auto second = decode(written);
    if (!second.ok()) {
        std::fprintf(stderr, "written record does not read back: %s\n%s\n",
                     second.message().c_str(), written.c_str());
        std::abort();
    }
    if (!(*second == *first) || encode_json(*second) != written) {
        std::fprintf(stderr, "record changed on the way round:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
