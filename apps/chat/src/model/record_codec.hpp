#pragma once
// How the records are written and read, described once per record: a Shape lists a record's
// names and its fields in declaration order, and the generic writer, reader and debug printer
// below walk it. Internal to the model library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "model/agent_reasoning.hpp"
#include "model/agent_step.hpp"
#include "model/agent_step_outcome.hpp"
#include "model/agent_work.hpp"
#include "model/agent_work_state.hpp"
#include "model/attachment.hpp"
#include "model/channel_kind.hpp"
#include "model/chat_action.hpp"
#include "model/chat_call_continuation.hpp"
#include "model/chat_operation.hpp"
#include "model/json/debug.hpp"
#include "model/json/read.hpp"
#include "model/json/value.hpp"
#include "model/json/write.hpp"
#include "model/mention.hpp"
#include "model/realtime_continuity.hpp"
#include "model/resource_ref.hpp"
#include "model/span.hpp"
#include "model/stored_agent_transition.hpp"

namespace model::codec {

using json::Value;

enum class Presence : unsigned char {
    Required,   // the object must name it and the array must hold it
    Optional,   // an optional that may be missing from the object (absent); the array holds it
    Defaulted,  // may be missing from the object and left off at the end of the array
    Omitted,    // defaulted, and not written while it equals its default
};

// Specialised per record, next to its codec:
//   static constexpr std::string_view name;         debug name (and JSON name of a variant)
//   static constexpr std::string_view json_name;    optional, when the JSON name differs
//   static constexpr std::string_view description;  how reader errors name the record
//   static constexpr bool deny_unknown;             optional, true refuses unknown keys
//   template <typename R, typename F> static void fields(R& record, F&& field);
//       calls field("name", record.member, Presence) for each field in order
template <typename T>
struct Shape;

// Scalars and the records of every file: declared together so that the templates below find
// all of them.
void write_json(std::string& out, const std::string& text);
void write_json(std::string& out, bool value);
void write_json(std::string& out, std::int64_t value);
void write_json(std::string& out, std::uint64_t value);
void write_json(std::string& out, std::uint32_t value);
base::Result<void> read_json(std::string& out, const Value& value);
base::Result<void> read_json(bool& out, const Value& value);
base::Result<void> read_json(std::int64_t& out, const Value& value);
base::Result<void> read_json(std::uint64_t& out, const Value& value);
base::Result<void> read_json(std::uint32_t& out, const Value& value);
void write_debug(std::string& out, const std::string& text);
void write_debug(std::string& out, bool value);
void write_debug(std::string& out, std::int64_t value);
void write_debug(std::string& out, std::uint64_t value);
void write_debug(std::string& out, std::uint32_t value);

#define PELK_MODEL_CODEC(Type)                                   \
    void write_json(std::string& out, const Type& record);       \
    base::Result<void> read_json(Type& out, const Value& value); \
    void write_debug(std::string& out, const Type& record);

PELK_MODEL_CODEC(ChannelKind)
PELK_MODEL_CODEC(Attachment)
PELK_MODEL_CODEC(Mention)
PELK_MODEL_CODEC(SpanUnit)
PELK_MODEL_CODEC(Span)
PELK_MODEL_CODEC(ResourceRef)
PELK_MODEL_CODEC(AgentWorkState)
PELK_MODEL_CODEC(ReasoningRoute)
PELK_MODEL_CODEC(AgentReasoning)
PELK_MODEL_CODEC(AgentStepOutcome)
PELK_MODEL_CODEC(AgentStep)
PELK_MODEL_CODEC(AgentWork)
PELK_MODEL_CODEC(StoredAgentTransition)
PELK_MODEL_CODEC(RealtimeMediaFacets)
PELK_MODEL_CODEC(RealtimeControlIntent)
PELK_MODEL_CODEC(ChatCallContinuation)
PELK_MODEL_CODEC(ChatAction)
PELK_MODEL_CODEC(ChatOperation)
#undef PELK_MODEL_CODEC

template <typename T>
void write_json(std::string& out, const std::optional<T>& value);
template <typename T>
void write_json(std::string& out, const std::vector<T>& values);
template <typename T>
base::Result<void> read_json(std::optional<T>& out, const Value& value);
template <typename T>
base::Result<void> read_json(std::vector<T>& out, const Value& value);
template <typename T>
void write_debug(std::string& out, const std::optional<T>& value);
template <typename T>
void write_debug(std::string& out, const std::vector<T>& values);

// ---- containers ----

template <typename T>
void write_json(std::string& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out += "null";
    }
}

template <typename T>
void write_json(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        write_json(out, values[i]);
    }
    out += ']';
}

template <typename T>
base::Result<void> read_json(std::optional<T>& out, const Value& value) {
    if (value.kind == Value::Kind::Null) {
        out.reset();
        return base::ok();
    }
    T inner{};
    TRY(read_json(inner, value));
    out = std::move(inner);
    return base::ok();
}

template <typename T>
base::Result<void> read_json(std::vector<T>& out, const Value& value) {
    if (value.kind != Value::Kind::Array) return json::invalid_type(value, "a sequence");
    std::vector<T> items;
    items.reserve(value.items.size());
    for (const Value& item : value.items) {
        T element{};
        TRY(read_json(element, item));
        items.push_back(std::move(element));
    }
    out = std::move(items);
    return base::ok();
}

template <typename T>
void write_debug(std::string& out, const std::optional<T>& value) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    write_debug(out, *value);
    out += ')';
}

template <typename T>
void write_debug(std::string& out, const std::vector<T>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ", ";
        write_debug(out, values[i]);
    }
    out += ']';
}

// ---- structs ----

template <typename T>
constexpr std::string_view json_name() {
    if constexpr (requires { Shape<T>::json_name; }) {
        return Shape<T>::json_name;
    } else {
        return Shape<T>::name;
    }
}

template <typename T>
constexpr bool denies_unknown() {
    if constexpr (requires { Shape<T>::deny_unknown; }) {
        return Shape<T>::deny_unknown;
    } else {
        return false;
    }
}

template <typename T>
const json::StructSpec& struct_spec() {
    static const std::vector<json::FieldSpec> fields = [] {
        std::vector<json::FieldSpec> specs;
        const T probe{};
        Shape<T>::fields(probe, [&](std::string_view name, const auto&, Presence presence) {
            specs.push_back({name, presence == Presence::Required,
                             presence == Presence::Defaulted || presence == Presence::Omitted});
        });
        return specs;
    }();
    static const json::StructSpec spec{Shape<T>::description, fields, denies_unknown<T>()};
    return spec;
}

// Writes the fields as "key":value pairs, a comma before each but the first.
template <typename T>
void write_fields(std::string& out, const T& record, bool& first) {
    Shape<T>::fields(record, [&](std::string_view name, const auto& member, Presence presence) {
        using Member = std::remove_cvref_t<decltype(member)>;
        if (presence == Presence::Omitted && member == Member{}) return;
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        write_json(out, member);
    });
}

template <typename T>
void write_struct(std::string& out, const T& record) {
    out += '{';
    bool first = true;
    write_fields(out, record, first);
    out += '}';
}

// Reads the value of field number `index` into the record.
template <typename T>
auto field_reader(T& record) {
    return [&record](std::size_t index, const Value& value) -> base::Result<void> {
        base::Result<void> result;
        std::size_t i = 0;
        Shape<T>::fields(record, [&](std::string_view, auto& member, Presence) {
            if (i++ == index) result = read_json(member, value);
        });
        return result;
    };
}

template <typename T>
base::Result<void> read_struct(T& record, const Value& value) {
    return json::read_fields(value, struct_spec<T>(), field_reader(record));
}

// Name { field: value, ... }, or the name alone for a record without fields.
template <typename T>
void debug_struct(std::string& out, const T& record) {
    out += Shape<T>::name;
    bool first = true;
    Shape<T>::fields(record, [&](std::string_view name, const auto& member, Presence) {
        out += first ? " { " : ", ";
        first = false;
        out += name;
        out += ": ";
        write_debug(out, member);
    });
    if (!first) out += " }";
}

// ---- variants of structs ----

template <typename Variant, std::size_t... I>
constexpr auto variant_json_names(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{
        json_name<std::variant_alternative_t<I, Variant>>()...};
}
template <typename Variant>
inline constexpr auto json_names_of =
    variant_json_names<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <typename Variant, std::size_t... I>
constexpr auto variant_descriptions(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{
        Shape<std::variant_alternative_t<I, Variant>>::description...};
}
template <typename Variant>
inline constexpr auto descriptions_of =
    variant_descriptions<Variant>(std::make_index_sequence<std::variant_size_v<Variant>>{});

template <typename Variant>
std::string_view variant_name_of(const Variant& value) {
    return std::visit(
        [](const auto& alternative) {
            return Shape<std::remove_cvref_t<decltype(alternative)>>::name;
        },
        value);
}

template <typename Variant>
void debug_variant(std::string& out, const Variant& value) {
    std::visit([&](const auto& alternative) { debug_struct(out, alternative); }, value);
}

// {"Name":{fields}}
template <typename Variant>
void write_externally_tagged(std::string& out, const Variant& value) {
    std::visit(
        [&](const auto& alternative) {
            using Alternative = std::remove_cvref_t<decltype(alternative)>;
            out += "{\"";
            out += json_name<Alternative>();
            out += "\":";
            write_struct(out, alternative);
            out += '}';
        },
        value);
}

template <typename Variant, std::size_t I>
base::Result<Variant> read_external_alternative(const Value& value) {
    std::variant_alternative_t<I, Variant> alternative{};
    TRY(read_struct(alternative, value));
    return Variant(std::in_place_index<I>, std::move(alternative));
}

template <typename Variant, std::size_t... I>
base::Result<Variant> read_external_at(std::size_t index, const Value& value,
                                       std::index_sequence<I...>) {
    using Reader = base::Result<Variant> (*)(const Value&);
    static constexpr Reader readers[] = {&read_external_alternative<Variant, I>...};
    return readers[index](value);
}

template <typename Variant>
base::Result<Variant> read_externally_tagged(const Value& value,
                                             std::string_view enum_description) {
    TRY_ASSIGN(const json::ExternalTag tag,
               json::read_external_tag(value, json_names_of<Variant>, descriptions_of<Variant>,
                                       enum_description));
    return read_external_at<Variant>(tag.index, *tag.value,
                                     std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// {"<tag>":"name",fields}
template <typename Variant>
void write_internally_tagged(std::string& out, const Variant& value, std::string_view tag_key) {
    std::visit(
        [&](const auto& alternative) {
            using Alternative = std::remove_cvref_t<decltype(alternative)>;
            out += "{\"";
            out += tag_key;
            out += "\":\"";
            out += json_name<Alternative>();
            out += '"';
            bool first = false;
            write_fields(out, alternative, first);
            out += '}';
        },
        value);
}

// The tag stands among the object's keys (skipped as not a field) or first in the array. A
// variant without fields skips every other key, but an array holding more than its tag fails
// like any array longer than its fields.
template <typename Variant, std::size_t I>
base::Result<Variant> read_internal_alternative(const Value& value) {
    using Alternative = std::variant_alternative_t<I, Variant>;
    Alternative alternative{};
    const json::StructSpec& spec = struct_spec<Alternative>();
    if (value.kind == Value::Kind::Object) {
        TRY(json::read_object_fields(value, spec, field_reader(alternative)));
    } else {
        TRY(json::read_array_fields(std::span<const Value>(value.items).subspan(1), value.end, spec,
                                    field_reader(alternative)));
    }
    return Variant(std::in_place_index<I>, std::move(alternative));
}

template <typename Variant, std::size_t... I>
base::Result<Variant> read_internal_at(std::size_t index, const Value& value,
                                       std::index_sequence<I...>) {
    using Reader = base::Result<Variant> (*)(const Value&);
    static constexpr Reader readers[] = {&read_internal_alternative<Variant, I>...};
    return readers[index](value);
}

template <typename Variant>
base::Result<Variant> read_internally_tagged(const Value& value, std::string_view tag_key,
                                             std::string_view enum_description) {
    TRY_ASSIGN(const std::size_t index,
               json::read_internal_tag(value, tag_key, json_names_of<Variant>, enum_description));
    return read_internal_at<Variant>(index, value,
                                     std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// ---- enums written as a name ----

template <typename Enum, std::size_t N>
void write_enum(std::string& out, Enum value, const std::array<std::string_view, N>& names) {
    out += '"';
    out += names[static_cast<std::size_t>(value)];
    out += '"';
}

template <typename Enum, std::size_t N>
base::Result<void> read_enum(Enum& out, const Value& value,
                             const std::array<std::string_view, N>& names) {
    TRY_ASSIGN(const std::size_t index, json::read_unit_variant(value, names));
    out = static_cast<Enum>(index);
    return base::ok();
}

// ---- whole texts ----

template <typename T>
std::string encode(const T& record) {
    std::string out;
    out.reserve(128);
    write_json(out, record);
    return out;
}

// The whole record or the reader's error. Only memory exhaustion can throw in here; it becomes an
// error like any other so that no exception leaves a reader.
template <typename T>
base::Result<T> decode(std::string_view text) {
    try {
        TRY_ASSIGN(const Value root, json::parse(text));
        T record{};
        TRY(read_json(record, root));
        return record;
    } catch (const std::exception&) {
        return base::error("out of memory while reading JSON");
    }
}

template <typename T>
std::string debug(const T& record) {
    std::string out;
    write_debug(out, record);
    return out;
}

}  // namespace model::codec
