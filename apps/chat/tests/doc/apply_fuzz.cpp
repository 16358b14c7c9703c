// Any sequence of decodable actions applied to a seeded document must neither crash nor leave
// the readers unable to read it. One action per line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doc/apply.hpp"
#include "doc/readers.hpp"
#include "doc/seed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    crdt::Document document;
    doc::seed_demo(document);
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        auto action = model::decode_chat_action(line);
        if (action) (void)doc::apply(document, *action);
    }
    for (const doc::Channel& channel : doc::read_channels(document)) {
        (void)doc::read_messages(document, channel.id);
        (void)doc::read_voice_members(document, channel.id);
        (void)doc::unread_count(document, channel.id, "u_me");
    }
    (void)doc::read_people(document);
    return 0;
}
