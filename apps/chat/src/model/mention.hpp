#pragma once
// A range of a message's text naming a person or an agent.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace model {

struct Mention {
    std::string user;
    std::uint64_t start = 0;  // byte offset of the opening at sign in the UTF-8 text
    std::uint64_t len = 0;    // bytes, at sign included
    bool is_agent = false;
    bool operator==(const Mention&) const = default;
};

// JSON: {"user":..,"start":..,"len":..,"is_agent":..}
std::string encode_json(const Mention& mention);
base::Result<Mention> decode_mention(std::string_view json);
std::string debug_text(const Mention& mention);

}  // namespace model
