/*
 * Converts the call continuation record to and from JSON through one Shape, and separately judges
 * whether its contents are acceptable. Decoding checks only structure, so a decoded record can
 * still fail is_valid.
 */
#include "model/chat_call_continuation.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

template <>
struct Shape<ChatCallContinuation> {
    static constexpr std::string_view name = "ChatCallContinuation";
    static constexpr std::string_view description = "struct ChatCallContinuation";
    // Makes an extra key an error that lists the four known names, where the other records let it
    // pass.
    static constexpr bool deny_unknown = true;
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace_id", r.workspace_id, Presence::Required);
        field("channel_id", r.channel_id, Presence::Required);
        field("media", r.media, Presence::Required);
        field("controls", r.controls, Presence::Required);
    }
};

void write_json(std::string& out, const ChatCallContinuation& continuation) {
    write_struct(out, continuation);
}
base::Result<void> read_json(ChatCallContinuation& out, const Value& value) {
    return read_struct(out, value);
}
void write_debug(std::string& out, const ChatCallContinuation& continuation) {
    debug_struct(out, continuation);
}

}  // namespace codec

bool is_valid_continuation_id(std::string_view text) {
    if (text.empty() || text.size() > 256) return false;
    for (const char c : text) {
        // Spelled out as ASCII ranges so that the locale plays no part. Bytes of a multi-byte
        // UTF-8 character match none of them, whether char is signed or not.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// An empty id fails through the id check. The controls are not looked at, so no setting of them
// makes a continuation invalid.
bool ChatCallContinuation::is_valid() const {
    return is_valid_continuation_id(workspace_id) && is_valid_continuation_id(channel_id) &&
           media.microphone && !media.share_audio;
}

std::string encode_json(const ChatCallContinuation& continuation) {
    return codec::encode(continuation);
}
base::Result<ChatCallContinuation> decode_chat_call_continuation(std::string_view json) {
    return codec::decode<ChatCallContinuation>(json);
}

}  // namespace model
