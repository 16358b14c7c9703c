/*
 * Encodes, decodes and prints Span and its unit through the generic codec. The unit goes through a
 * name table, while Span goes through its Shape, whose walk calls the unit's overloads for the
 * last field.
 */
#include "model/span.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace {
// Must follow the order of SpanUnit, because the enumerator's value is the index: Bytes is 1 and
// writes "Bytes", and reading casts the matched index back.
constexpr std::array<std::string_view, 2> UNIT_NAMES = {"Chars", "Bytes"};
}

namespace codec {

template <>
struct Shape<Span> {
    static constexpr std::string_view name = "Span";
    static constexpr std::string_view description = "struct Span";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("start", r.start, Presence::Required);
        field("end", r.end, Presence::Required);
        field("unit", r.unit, Presence::Required);
    }
};

void write_json(std::string& out, const SpanUnit& unit) {
    write_enum(out, unit, UNIT_NAMES);
}
base::Result<void> read_json(SpanUnit& out, const Value& value) {
    return read_enum(out, value, UNIT_NAMES);
}
// Prints the bare name, without the quotes that the JSON form has.
void write_debug(std::string& out, const SpanUnit& unit) {
    out += UNIT_NAMES[static_cast<std::size_t>(unit)];
}

void write_json(std::string& out, const Span& span) {
    write_struct(out, span);
}
base::Result<void> read_json(Span& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const Span& span) {
    debug_struct(out, span);
}

}  // namespace codec

std::string encode_json(const Span& span) {
    return codec::encode(span);
}
base::Result<Span> decode_span(std::string_view json) {
    return codec::decode<Span>(json);
}
std::string debug_text(const Span& span) {
    return codec::debug(span);
}
std::string debug_text(SpanUnit unit) {
    return codec::debug(unit);
}

}  // namespace model
