#pragma once
// A range of a text, counted in characters or bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace model {

enum class SpanUnit { Chars, Bytes };

struct Span {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    SpanUnit unit = SpanUnit::Chars;
    bool operator==(const Span&) const = default;
};

// JSON: {"start":..,"end":..,"unit":"Chars"|"Bytes"}
std::string encode_json(const Span& span);
base::Result<Span> decode_span(std::string_view json);
std::string debug_text(const Span& span);
std::string debug_text(SpanUnit unit);

}  // namespace model
