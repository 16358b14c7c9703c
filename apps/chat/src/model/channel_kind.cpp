/*
 * Gives a channel kind two text forms: capitalised names for JSON and debug text, and lower-case
 * words for the document.
 */
#include "model/channel_kind.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace {
// Indexed by the enumerator's value, so the order must match ChannelKind.
constexpr std::array<std::string_view, 2> NAMES = {"Text", "Voice"};
}

namespace codec {

void write_json(std::string& out, const ChannelKind& kind) {
    write_enum(out, kind, NAMES);
}
base::Result<void> read_json(ChannelKind& out, const Value& value) {
    return read_enum(out, value, NAMES);
}
void write_debug(std::string& out, const ChannelKind& kind) {
    out += NAMES[static_cast<std::size_t>(kind)];
}

}  // namespace codec

std::string encode_json(ChannelKind kind) {
    return codec::encode(kind);
}
base::Result<ChannelKind> decode_channel_kind(std::string_view json) {
    return codec::decode<ChannelKind>(json);
}
std::string debug_text(ChannelKind kind) {
    return codec::debug(kind);
}

std::string_view document_text(ChannelKind kind) {
    return kind == ChannelKind::Voice ? "voice" : "text";
}
// Reading never fails: anything but exactly "voice" becomes Text, including an empty string and
// the JSON spelling "Voice".
ChannelKind channel_kind_from_document(std::string_view text) {
    return text == "voice" ? ChannelKind::Voice : ChannelKind::Text;
}

}  // namespace model
