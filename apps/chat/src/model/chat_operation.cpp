/*
 * Gives each chat operation its JSON and debug form, using one Shape per variant for both writing
 * and reading. The overloads in codec unwrap the std::variant for the generic templates, and the
 * public functions reach them through encode, decode and debug. Keys, tags and the order of the
 * field calls together make up the fixed JSON form.
 */
#include "model/chat_operation.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

// As for actions: RevealMessage's parent may be missing from an object, not from an array.
template <>
struct Shape<ChatOperation::OpenWorkspace> {
    // Used as the single key of the encoded object: {"OpenWorkspace":{"workspace":"w"}}.
    static constexpr std::string_view name = "OpenWorkspace";
    static constexpr std::string_view description = "struct variant ChatOperation::OpenWorkspace";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
    }
};

template <>
struct Shape<ChatOperation::OpenChannel> {
    static constexpr std::string_view name = "OpenChannel";
    static constexpr std::string_view description = "struct variant ChatOperation::OpenChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
        field("channel", r.channel, Presence::Required);
    }
};

template <>
struct Shape<ChatOperation::OpenCategory> {
    static constexpr std::string_view name = "OpenCategory";
    static constexpr std::string_view description = "struct variant ChatOperation::OpenCategory";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
        field("category", r.category, Presence::Required);
    }
};

template <>
struct Shape<ChatOperation::RevealMessage> {
    static constexpr std::string_view name = "RevealMessage";
    static constexpr std::string_view description = "struct variant ChatOperation::RevealMessage";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
        field("channel", r.channel, Presence::Required);
        field("message", r.message, Presence::Required);
        // Optional does not shorten the array form: all four elements are needed, as in ["w", "c",
        // "m", null] for a message outside a thread. In an object the key can simply be left out.
        field("parent", r.parent, Presence::Optional);
    }
};

// Carries no workspace, unlike the other operations that open something.
template <>
struct Shape<ChatOperation::OpenPerson> {
    static constexpr std::string_view name = "OpenPerson";
    static constexpr std::string_view description = "struct variant ChatOperation::OpenPerson";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("user", r.user, Presence::Required);
    }
};

template <>
struct Shape<ChatOperation::ImportAttachment> {
    static constexpr std::string_view name = "ImportAttachment";
    static constexpr std::string_view description =
        "struct variant ChatOperation::ImportAttachment";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        // Read as a plain string; decoding does not look at whether the path exists or can be
        // opened.
        field("path", r.path, Presence::Required);
    }
};

void write_json(std::string& out, const ChatOperation& record) {
    write_externally_tagged(out, record.value);
}
base::Result<void> read_json(ChatOperation& out, const Value& value) {
    // A failed read returns here and leaves out.value as it was. Anything but an object or a
    // string is reported as not being an "enum ChatOperation"; a bare string fails too, since no
    // operation is without fields.
    TRY_ASSIGN(out.value, read_externally_tagged<decltype(out.value)>(value, "enum ChatOperation"));
    return base::ok();
}
void write_debug(std::string& out, const ChatOperation& record) {
    debug_variant(out, record.value);
}

}  // namespace codec

// Lets a caller name the operation without encoding it; the result equals the JSON key.
std::string_view variant_name(const ChatOperation& record) {
    return codec::variant_name_of(record.value);
}

std::string encode_json(const ChatOperation& record) {
    return codec::encode(record);
}
base::Result<ChatOperation> decode_chat_operation(std::string_view json) {
    return codec::decode<ChatOperation>(json);
}
std::string debug_text(const ChatOperation& record) {
    return codec::debug(record);
}

}  // namespace model
