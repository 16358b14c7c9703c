/*
 * Reads strings, booleans, integers and enum tags out of parsed JSON values, and words the errors
 * for input that does not fit. The readers check the kind of a value first and its range second,
 * which decides between an invalid type and an invalid value error. Lookups by name return the
 * size of the list when nothing matches, and callers compare against that before using the index.
 * Errors carry a position taken from the value or key at fault.
 */
#include "model/json/read.hpp"

#include <limits>

#include "model/json/debug.hpp"

namespace model::json {

// Two names give "`a` or `b`", three give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.empty()) return "nothing";
    if (names.size() == 1) return quoted(names[0]);
    if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(names[i]);
    }
    return text;
}

std::string with_elements(std::string_view description, std::size_t count) {
    std::string text(description);
    text += " with ";
    text += std::to_string(count);
    text += count == 1 ? " element" : " elements";
    return text;
}

namespace {

// How the reader names a value it did not expect, e.g. string "x", integer `5`, map.
std::string unexpected(const Value& value) {
    switch (value.kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            return value.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Number:
            // Shows the number's own literal text, so a value too large for any integer type still
            // appears in full.
            return (value.integral ? "integer `" : "floating point `") + value.text + "`";
        case Value::Kind::String: {
            std::string text = "string ";
            // Escaping keeps line breaks and control characters from the input out of the error
            // message.
            append_debug_string(text, value.text);
            return text;
        }
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    return "value";
}

// For a value of the right kind that is out of range; a wrong kind goes to invalid_type.
base::Error invalid_value(const Value& value, std::string_view expected) {
    return error_at(value.end,
                    "invalid value: " + unexpected(value) + ", expected " + std::string(expected));
}

// The magnitude of an integral literal (digits after an optional minus), or nothing when it
// does not fit in 64 bits.
bool magnitude(std::string_view literal, std::uint64_t& out) {
    if (!literal.empty() && literal.front() == '-') literal.remove_prefix(1);
    std::uint64_t value = 0;
    for (const char c : literal) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
        // 1844674407370955161 so far, a digit 5 passes and gives the 64-bit maximum, while a digit
        // 6 lowers the limit to 1844674407370955160 and fails.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

}  // namespace

base::Error invalid_type(const Value& value, std::string_view expected) {
    return error_at(value.end,
                    "invalid type: " + unexpected(value) + ", expected " + std::string(expected));
}

base::Error invalid_length(Position where, std::size_t length, std::string_view expected) {
    return error_at(
        where, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

base::Error unknown_variant(Position where, std::string_view name,
                            std::span<const std::string_view> names) {
    return error_at(where,
                    "unknown variant `" + std::string(name) + "`, expected " + one_of(names));
}

base::Error unknown_field(Position where, std::string_view name,
                          std::span<const std::string_view> names) {
    return error_at(where, "unknown field `" + std::string(name) + "`, expected " + one_of(names));
}

// The views in the local list are used only while the message is built, so they need not outlive
// this call.
base::Error unknown_field(Position where, std::string_view name, const StructSpec& spec) {
    std::vector<std::string_view> names;
    for (const FieldSpec& field : spec.fields) names.push_back(field.name);
    return unknown_field(where, name, names);
}

base::Error missing_field(Position where, std::string_view name) {
    return error_at(where, "missing field `" + std::string(name) + "`");
}

base::Error duplicate_field(Position where, std::string_view name) {
    return error_at(where, "duplicate field `" + std::string(name) + "`");
}

base::Result<std::string> read_string(const Value& value) {
    if (value.kind != Value::Kind::String) return invalid_type(value, "a string");
    return value.text;
}

base::Result<bool> read_bool(const Value& value) {
    if (value.kind != Value::Kind::Bool) return invalid_type(value, "a boolean");
    return value.boolean;
}

base::Result<std::int64_t> read_i64(const Value& value) {
    // A number with a fraction is a type error even when it is whole: 5.0 is reported as floating
    // point `5.0`.
    if (value.kind != Value::Kind::Number || !value.integral) return invalid_type(value, "i64");
    std::uint64_t size = 0;
    const bool negative = value.text.front() == '-';
    constexpr auto max_positive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive: 9223372036854775808 is accepted
    // only with a minus sign.
    if (!magnitude(value.text, size) || size > max_positive + (negative ? 1 : 0)) {
        return invalid_value(value, "i64");
    }
    if (!negative) return static_cast<std::int64_t>(size);
    // The minimum needs its own case because its magnitude has no positive int64 counterpart, so
    // the negation below would overflow.
    if (size == max_positive + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(size);
}

base::Result<std::uint64_t> read_u64(const Value& value) {
    if (value.kind != Value::Kind::Number || !value.integral) return invalid_type(value, "u64");
    std::uint64_t size = 0;
    // Fails only above 64 bits. The sign is dropped by magnitude and therefore has to be tested
    // separately.
    if (!magnitude(value.text, size)) return invalid_value(value, "u64");
    // "-0" is zero, not a negative number.
    if (value.text.front() == '-' && size != 0) return invalid_value(value, "u64");
    return size;
}

base::Result<std::uint32_t> read_u32(const Value& value) {
    if (value.kind != Value::Kind::Number || !value.integral) return invalid_type(value, "u32");
    std::uint64_t size = 0;
    // The magnitude is compared as 64 bits before the cast, which would otherwise cut 4294967296
    // down to 0.
    if (!magnitude(value.text, size) || size > std::numeric_limits<std::uint32_t>::max() ||
        (value.text.front() == '-' && size != 0)) {
        return invalid_value(value, "u32");
    }
    return static_cast<std::uint32_t>(size);
}

std::size_t field_index(const StructSpec& spec, std::string_view key) {
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (spec.fields[i].name == key) return i;
    }
    // One past the last field means the key is unknown; it must not be used as an index.
    return spec.fields.size();
}

std::size_t min_array_length(const StructSpec& spec) {
    // Counts back from the end and stops at the first field that is not defaulted, so a defaulted
    // field before a required one does not shorten the array. If every field is defaulted the
    // result is 0.
    std::size_t length = spec.fields.size();
    while (length > 0 && spec.fields[length - 1].defaulted) --length;
    return length;
}

namespace {

std::size_t name_index(std::span<const std::string_view> names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return names.size();
}

// A variant name given where a name must stand: its index, or the reader's error.
base::Result<std::size_t> read_variant_name(const Value& value,
                                            std::span<const std::string_view> names) {
    if (value.kind != Value::Kind::String) return invalid_type(value, "variant identifier");
    const std::size_t index = name_index(names, value.text);
    // The match is exact, including case, and the error lists the accepted names.
    if (index == names.size()) return unknown_variant(value.end, value.text, names);
    return index;
}

}  // namespace

base::Result<std::size_t> read_unit_variant(const Value& value,
                                            std::span<const std::string_view> names) {
    return read_variant_name(value, names);
}

// Finds which variant an object such as {"Name":{...}} holds and hands back its index with the
// content still unread. The descriptions must run parallel to the names, since one index serves
// both.
base::Result<ExternalTag> read_external_tag(const Value& value,
                                            std::span<const std::string_view> names,
                                            std::span<const std::string_view> descriptions,
                                            std::string_view enum_description) {
    if (value.kind == Value::Kind::String) {
        // A bare string fails either way, but checking the name first separates an unknown variant
        // from a known one that lacks its content.
        TRY_ASSIGN(const std::size_t index, read_variant_name(value, names));
        return error_at(value.end,
                        "invalid type: unit variant, expected " + std::string(descriptions[index]));
    }
    if (value.kind != Value::Kind::Object) return invalid_type(value, enum_description);
    if (value.members.empty()) {
        return invalid_length(value.end, 0, "map with a single key");
    }
    const Member& first = value.members.front();
    const std::size_t index = name_index(names, first.key);
    // The first key is checked before the number of keys, so an object with a wrong first key and
    // a second one reports the wrong name.
    if (index == names.size()) return unknown_variant(first.key_end, first.key, names);
    if (value.members.size() > 1) {
        // Points at the second key, where the object stops being acceptable.
        return invalid_length(value.members[1].key_end, value.members.size(),
                              "map with a single key");
    }
    // The pointer leads into value, so the tag is usable only while that value lives and its
    // members are not changed.
    return ExternalTag{index, &first.value};
}

base::Result<std::size_t> read_internal_tag(const Value& value, std::string_view tag_key,
                                            std::span<const std::string_view> names,
                                            std::string_view enum_description) {
    if (value.kind == Value::Kind::Array) {
        // In array form the tag is the first element, so an empty array counts as lacking the tag
        // field.
        if (value.items.empty()) return missing_field(value.end, tag_key);
        return read_variant_name(value.items.front(), names);
    }
    if (value.kind != Value::Kind::Object) return invalid_type(value, enum_description);
    bool found = false;
    std::size_t index = 0;
    // Goes through all members because the tag may stand anywhere and a second one must be
    // rejected. Other keys are passed over here without an error.
    for (const Member& member : value.members) {
        if (member.key != tag_key) continue;
        if (found) return duplicate_field(member.key_end, tag_key);
        found = true;
        // An unreadable name returns at once, before any later duplicate is noticed.
        TRY_ASSIGN(index, read_variant_name(member.value, names));
    }
    if (!found) return missing_field(value.end, tag_key);
    return index;
}

}  // namespace model::json
