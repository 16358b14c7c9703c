/*
 * Converts an attachment between its variant form and a JSON object with one key, which names the
 * alternative and holds its fields. Each Shape lists the fields of one alternative, and the codec
 * overloads pass the variant to the helpers for this outer tagging. The public functions only
 * forward to the codec.
 */
#include "model/attachment.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<Attachment::Image> {
    // There is no separate json_name here, so this capitalised name is the key in the JSON as well
    // as the name in debug text. Renaming it would change the stored format.
    static constexpr std::string_view name = "Image";
    static constexpr std::string_view description = "struct variant Attachment::Image";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("name", r.name, Presence::Required);
        field("blob", r.blob, Presence::Required);
        field("w", r.w, Presence::Required);
        field("h", r.h, Presence::Required);
    }
};

template <>
struct Shape<Attachment::Video> {
    static constexpr std::string_view name = "Video";
    static constexpr std::string_view description = "struct variant Attachment::Video";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("name", r.name, Presence::Required);
        field("blob", r.blob, Presence::Required);
        field("w", r.w, Presence::Required);
        field("h", r.h, Presence::Required);
        // Video has both dimensions and a size, while Image has no size and File no dimensions.
        // The size is 64 bits wide, the dimensions 32.
        field("size", r.size, Presence::Required);
    }
};

template <>
struct Shape<Attachment::File> {
    static constexpr std::string_view name = "File";
    static constexpr std::string_view description = "struct variant Attachment::File";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("name", r.name, Presence::Required);
        field("blob", r.blob, Presence::Required);
        field("size", r.size, Presence::Required);
    }
};

void write_json(std::string& out, const Attachment& attachment) {
    // The tag wraps the fields instead of sitting among them, as in
    // {"File":{"name":"a.txt","blob":"b1","size":3}}, so a field name cannot clash with it.
    write_externally_tagged(out, attachment.value);
}
base::Result<void> read_json(Attachment& out, const Value& value) {
    TRY_ASSIGN(out.value, read_externally_tagged<decltype(out.value)>(value, "enum Attachment"));
    return base::ok();
}
void write_debug(std::string& out, const Attachment& attachment) {
    debug_variant(out, attachment.value);
}

}  // namespace codec

std::string encode_json(const Attachment& attachment) {
    return codec::encode(attachment);
}
base::Result<Attachment> decode_attachment(std::string_view json) {
    return codec::decode<Attachment>(json);
}
std::string debug_text(const Attachment& attachment) {
    return codec::debug(attachment);
}

}  // namespace model
