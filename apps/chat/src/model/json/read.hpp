#pragma once
// Typed reading over the JSON tree: the error texts of the record readers, the scalar readers
// with their integer rules, and the walks over structs (object or array form) and tagged enums.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "model/json/value.hpp"

namespace model::json {

// `a`, `a` or `b`, one of `a`, `b`, `c`: how expected names are listed.
std::string one_of(std::span<const std::string_view> names);
// "struct Span with 3 elements", "... with 1 element"
std::string with_elements(std::string_view description, std::size_t count);

base::Error invalid_type(const Value& value, std::string_view expected);
base::Error invalid_length(Position where, std::size_t length, std::string_view expected);
base::Error unknown_variant(Position where, std::string_view name,
                            std::span<const std::string_view> names);
base::Error unknown_field(Position where, std::string_view name,
                          std::span<const std::string_view> names);
base::Error missing_field(Position where, std::string_view name);
base::Error duplicate_field(Position where, std::string_view name);

base::Result<std::string> read_string(const Value& value);
base::Result<bool> read_bool(const Value& value);
// Integers are numbers without fraction or exponent, within the type's range.
base::Result<std::int64_t> read_i64(const Value& value);
base::Result<std::uint64_t> read_u64(const Value& value);
base::Result<std::uint32_t> read_u32(const Value& value);

struct FieldSpec {
    std::string_view name;
    bool required = true;    // the object form must name it
    bool defaulted = false;  // the array form may leave it off at its end
};

struct StructSpec {
    std::string_view description;  // "struct Mention", "struct variant ChatAction::JoinCall"
    std::span<const FieldSpec> fields;
    bool deny_unknown = false;  // a key that is not a field fails instead of being skipped
};

std::size_t field_index(const StructSpec& spec, std::string_view key);  // fields.size() if none
std::size_t min_array_length(const StructSpec& spec);
base::Error unknown_field(Position where, std::string_view name, const StructSpec& spec);

// Object form: members in input order, so the first fault in the text is the one reported.
// `on_field(index, value)` reads one field; fields that never came are checked at the end.
template <typename OnField>
base::Result<void> read_object_fields(const Value& object, const StructSpec& spec,
                                      OnField&& on_field) {
    std::vector<bool> seen(spec.fields.size(), false);
    for (const Member& member : object.members) {
        const std::size_t index = field_index(spec, member.key);
        if (index == spec.fields.size()) {
            if (spec.deny_unknown) return unknown_field(member.key_end, member.key, spec);
            continue;
        }
        if (seen[index]) return duplicate_field(member.key_end, member.key);
        seen[index] = true;
        TRY(on_field(index, member.value));
    }
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (!seen[i] && spec.fields[i].required)
            return missing_field(object.end, spec.fields[i].name);
    }
    return base::ok();
}

// Array form: values in field order; only defaulted fields may be left off at the end.
template <typename OnField>
base::Result<void> read_array_fields(std::span<const Value> items, Position end,
                                     const StructSpec& spec, OnField&& on_field) {
    if (items.size() < min_array_length(spec) || items.size() > spec.fields.size()) {
        return invalid_length(end, items.size(),
                              with_elements(spec.description, spec.fields.size()));
    }
    for (std::size_t i = 0; i < items.size(); ++i) TRY(on_field(i, items[i]));
    return base::ok();
}

template <typename OnField>
base::Result<void> read_fields(const Value& value, const StructSpec& spec, OnField&& on_field) {
    if (value.kind == Value::Kind::Object) return read_object_fields(value, spec, on_field);
    if (value.kind == Value::Kind::Array) {
        return read_array_fields(value.items, value.end, spec, on_field);
    }
    return invalid_type(value, spec.description);
}

// A variant given by name alone (ChannelKind, SpanUnit, ReasoningRoute): the index in names.
base::Result<std::size_t> read_unit_variant(const Value& value,
                                            std::span<const std::string_view> names);

// {"Name": value}: the variant's index and its value. `descriptions` name each variant for the
// error on a bare name; `enum_description` is expected for anything but an object.
struct ExternalTag {
    std::size_t index = 0;
    const Value* value = nullptr;
};
base::Result<ExternalTag> read_external_tag(const Value& value,
                                            std::span<const std::string_view> names,
                                            std::span<const std::string_view> descriptions,
                                            std::string_view enum_description);

// The variant index named by `tag_key` of an object (anywhere in it), or by the first element of
// an array whose further elements are the variant's fields.
base::Result<std::size_t> read_internal_tag(const Value& value, std::string_view tag_key,
                                            std::span<const std::string_view> names,
                                            std::string_view enum_description);

}  // namespace model::json
