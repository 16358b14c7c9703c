/*
 * Binds Mention to the shared record codec: one field list serves JSON writing, reading and debug
 * text, and the public functions only forward to it.
 */
#include "model/mention.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<Mention> {
    static constexpr std::string_view name = "Mention";
    static constexpr std::string_view description = "struct Mention";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        // R is deduced, so the same list accepts a const or a mutable record. A new member needs a
        // line here as well as in the struct.
        field("user", r.user, Presence::Required);
        field("start", r.start, Presence::Required);
        field("len", r.len, Presence::Required);
        field("is_agent", r.is_agent, Presence::Required);
    }
};

void write_json(std::string& out, const Mention& mention) {
    write_struct(out, mention);
}
base::Result<void> read_json(Mention& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const Mention& mention) {
    debug_struct(out, mention);
}

}  // namespace codec

std::string encode_json(const Mention& mention) {
    return codec::encode(mention);
}
base::Result<Mention> decode_mention(std::string_view json) {
    return codec::decode<Mention>(json);
}
std::string debug_text(const Mention& mention) {
    return codec::debug(mention);
}

}  // namespace model
