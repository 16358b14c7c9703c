/*
 * Supplies the base cases of the record codec: how strings, booleans and integers become JSON, are
 * read back from a parsed Value and are printed for debugging. The generic templates walk a
 * record's fields and end in these overloads, chosen by the type of each member. Text is appended
 * to the caller's string, so a record's pieces build up in one buffer.
 */
#include "model/record_codec.hpp"

namespace model::codec {

void write_json(std::string& out, const std::string& text) {
    json::write_string(out, text);
}
void write_json(std::string& out, bool value) {
    json::write_bool(out, value);
}
void write_json(std::string& out, std::int64_t value) {
    json::write_i64(out, value);
}
void write_json(std::string& out, std::uint64_t value) {
    json::write_u64(out, value);
}
void write_json(std::string& out, std::uint32_t value) {
    json::write_u64(out, value);
}

namespace {

template <typename T>
base::Result<void> assign(T& out, base::Result<T> read) {
    // Returning before the assignment leaves the destination with its old value when the read
    // fails.
    if (!read.ok()) return read.error();
    out = std::move(read).value();
    return base::ok();
}

}  // namespace

base::Result<void> read_json(std::string& out, const Value& value) {
    return assign(out, json::read_string(value));
}
base::Result<void> read_json(bool& out, const Value& value) {
    return assign(out, json::read_bool(value));
}
base::Result<void> read_json(std::int64_t& out, const Value& value) {
    return assign(out, json::read_i64(value));
}
base::Result<void> read_json(std::uint64_t& out, const Value& value) {
    return assign(out, json::read_u64(value));
}
// Needs the 32-bit reader: assign deduces one T from both arguments, so a 64-bit result would not
// compile here.
base::Result<void> read_json(std::uint32_t& out, const Value& value) {
    return assign(out, json::read_u32(value));
}

void write_debug(std::string& out, const std::string& text) {
    json::append_debug_string(out, text);
}
void write_debug(std::string& out, bool value) {
    out += value ? "true" : "false";
}
void write_debug(std::string& out, std::int64_t value) {
    out += std::to_string(value);
}
void write_debug(std::string& out, std::uint64_t value) {
    out += std::to_string(value);
}
void write_debug(std::string& out, std::uint32_t value) {
    out += std::to_string(value);
}

}  // namespace model::codec
