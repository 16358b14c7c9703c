/*
 * Connects ResourceRef to the generic codec: the Shape lists its fields once, and JSON writing,
 * JSON reading and debug printing all walk that list. The public functions at the end wrap these
 * overloads for whole texts.
 */
#include "model/resource_ref.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<ResourceRef> {
    static constexpr std::string_view name = "ResourceRef";
    static constexpr std::string_view description = "struct ResourceRef";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("kind", r.kind, Presence::Required);
        field("id", r.id, Presence::Required);
        field("label", r.label, Presence::Required);
        // An empty span is still written, as "span":null, since only Omitted fields are skipped;
        // reading accepts null or a missing key.
        field("span", r.span, Presence::Optional);
    }
};

void write_json(std::string& out, const ResourceRef& ref) {
    write_struct(out, ref);
}
base::Result<void> read_json(ResourceRef& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const ResourceRef& ref) {
    debug_struct(out, ref);
}

}  // namespace codec

std::string encode_json(const ResourceRef& ref) {
    return codec::encode(ref);
}
base::Result<ResourceRef> decode_resource_ref(std::string_view json) {
    return codec::decode<ResourceRef>(json);
}
std::string debug_text(const ResourceRef& ref) {
    return codec::debug(ref);
}

}  // namespace model
