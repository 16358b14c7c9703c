/*
 * Turns chat actions into JSON and debug text, and JSON back into actions, from one field list per
 * variant. Each Shape names its variant and hands the members to a callback, with the key each has
 * in JSON and a Presence for when it may be missing. The write_json, read_json and write_debug
 * overloads unwrap the std::variant and leave the rest to the codec templates, which the public
 * functions at the end enter through encode, decode and debug. The order of the field calls is
 * part of the wire format, since the array form knows a field only by its position.
 */
#include "model/chat_action.hpp"

#include "model/record_codec.hpp"

namespace model {

namespace codec {

// Optionals may be missing from an object (absent) but the array form must hold them, as null
// when absent; only the defaulted fields at the end may be left off an array.
template <>
struct Shape<ChatAction::SendMessage> {
    // This is the wire tag: the action encodes as {"SendMessage":{...}}, so a changed name makes
    // kept actions unreadable.
    static constexpr std::string_view name = "SendMessage";
    // Wording for reader errors about the variant's shape, for example "invalid type: unit
    // variant, expected struct variant ChatAction::SendMessage" when the input is just the string
    // "SendMessage".
    static constexpr std::string_view description = "struct variant ChatAction::SendMessage";
    // R is a template parameter so that one list serves a const record when writing and a mutable
    // one when reading. Keys and order therefore cannot drift apart between the two directions.
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("id", r.id, Presence::Required);
        field("author", r.author, Presence::Required);
        field("ts", r.ts, Presence::Required);
        field("text", r.text, Presence::Required);
        // An object without this key reads as a top-level message. An array has to hold null here,
        // because the fields after it would otherwise shift by one place.
        field("parent", r.parent, Presence::Optional);
        field("attachment", r.attachment, Presence::Optional);
        // Only an unbroken run of defaulted fields at the end shortens an array. Here that is two
        // of nine, so seven elements are enough: the array may stop after attachment, leaving
        // mentions empty and reference absent.
        field("mentions", r.mentions, Presence::Defaulted);
        // Also a std::optional, but Defaulted where attachment is Optional, so an array may end
        // before it. A Required field added after this one would raise the shortest array from
        // seven elements to ten.
        field("reference", r.reference, Presence::Defaulted);
    }
};

// The text comes before ts here, while SendMessage has ts before text. The orders are fixed
// separately, so do not align them: ["c", "m", "new text", 5] is an edit in array form.
template <>
struct Shape<ChatAction::EditMessage> {
    static constexpr std::string_view name = "EditMessage";
    static constexpr std::string_view description = "struct variant ChatAction::EditMessage";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("id", r.id, Presence::Required);
        field("text", r.text, Presence::Required);
        field("ts", r.ts, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::DeleteMessage> {
    static constexpr std::string_view name = "DeleteMessage";
    static constexpr std::string_view description = "struct variant ChatAction::DeleteMessage";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("id", r.id, Presence::Required);
    }
};

// The message id goes under "msg" here, not "id" as in the send, edit and delete actions. The two
// keys are not interchangeable.
template <>
struct Shape<ChatAction::AddReaction> {
    static constexpr std::string_view name = "AddReaction";
    static constexpr std::string_view description = "struct variant ChatAction::AddReaction";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("msg", r.msg, Presence::Required);
        field("emoji", r.emoji, Presence::Required);
        field("user", r.user, Presence::Required);
    }
};

// Has the same fields as AddReaction, so the tag alone tells adding from removing.
template <>
struct Shape<ChatAction::RemoveReaction> {
    static constexpr std::string_view name = "RemoveReaction";
    static constexpr std::string_view description = "struct variant ChatAction::RemoveReaction";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("msg", r.msg, Presence::Required);
        field("emoji", r.emoji, Presence::Required);
        field("user", r.user, Presence::Required);
    }
};

// One variant covers pinning and unpinning. The flag is Required, so leaving it out is an error
// and not a silent false.
template <>
struct Shape<ChatAction::PinMessage> {
    static constexpr std::string_view name = "PinMessage";
    static constexpr std::string_view description = "struct variant ChatAction::PinMessage";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("msg", r.msg, Presence::Required);
        field("pinned", r.pinned, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::CreateChannel> {
    static constexpr std::string_view name = "CreateChannel";
    static constexpr std::string_view description = "struct variant ChatAction::CreateChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
        // Required even for a channel outside any category: that case is sent as an empty string,
        // not as null or a missing key.
        field("category", r.category, Presence::Required);
        field("id", r.id, Presence::Required);
        field("name", r.name, Presence::Required);
        // Travels as "Text" or "Voice", the JSON form of the kind, and not as the lowercase text
        // that the document keeps.
        field("kind", r.kind, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::CreateCategory> {
    static constexpr std::string_view name = "CreateCategory";
    static constexpr std::string_view description = "struct variant ChatAction::CreateCategory";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("workspace", r.workspace, Presence::Required);
        field("id", r.id, Presence::Required);
        field("name", r.name, Presence::Required);
    }
};

// From here to ArchiveChannel the actions carry no workspace, only the id of the category or
// channel, so whatever applies them must find the owner from that id.
template <>
struct Shape<ChatAction::RenameCategory> {
    static constexpr std::string_view name = "RenameCategory";
    static constexpr std::string_view description = "struct variant ChatAction::RenameCategory";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
        field("name", r.name, Presence::Required);
    }
};

// A single field still makes an object, {"DeleteCategory":{"id":"x"}}; the id is not written bare
// under the tag.
template <>
struct Shape<ChatAction::DeleteCategory> {
    static constexpr std::string_view name = "DeleteCategory";
    static constexpr std::string_view description = "struct variant ChatAction::DeleteCategory";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::SetCategoryCollapsed> {
    static constexpr std::string_view name = "SetCategoryCollapsed";
    static constexpr std::string_view description =
        "struct variant ChatAction::SetCategoryCollapsed";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
        field("collapsed", r.collapsed, Presence::Required);
    }
};

// Sends a direction and no target index, so the outcome depends on the channel order at the moment
// the action is applied.
template <>
struct Shape<ChatAction::ReorderChannel> {
    static constexpr std::string_view name = "ReorderChannel";
    static constexpr std::string_view description = "struct variant ChatAction::ReorderChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
        field("up", r.up, Presence::Required);
    }
};

// Same fields as RenameCategory: nothing in the payload says which sort of id it holds, only the
// tag does.
template <>
struct Shape<ChatAction::RenameChannel> {
    static constexpr std::string_view name = "RenameChannel";
    static constexpr std::string_view description = "struct variant ChatAction::RenameChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
        field("name", r.name, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::DeleteChannel> {
    static constexpr std::string_view name = "DeleteChannel";
    static constexpr std::string_view description = "struct variant ChatAction::DeleteChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::ArchiveChannel> {
    static constexpr std::string_view name = "ArchiveChannel";
    static constexpr std::string_view description = "struct variant ChatAction::ArchiveChannel";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("id", r.id, Presence::Required);
        field("archived", r.archived, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::MarkRead> {
    static constexpr std::string_view name = "MarkRead";
    static constexpr std::string_view description = "struct variant ChatAction::MarkRead";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
        field("count", r.count, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::SetAgentWork> {
    static constexpr std::string_view name = "SetAgentWork";
    static constexpr std::string_view description = "struct variant ChatAction::SetAgentWork";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("msg", r.msg, Presence::Required);
        field("work", r.work, Presence::Required);
        // The one defaulted field of four, so an array may stop after work with three elements,
        // and say is then absent.
        field("say", r.say, Presence::Defaulted);
    }
};

template <>
struct Shape<ChatAction::JoinCall> {
    static constexpr std::string_view name = "JoinCall";
    static constexpr std::string_view description = "struct variant ChatAction::JoinCall";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::LeaveCall> {
    static constexpr std::string_view name = "LeaveCall";
    static constexpr std::string_view description = "struct variant ChatAction::LeaveCall";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
    }
};

// All four flags are Required, so a sender states the whole call state even to change one of them.
// In array form they are four neighbouring booleans; swapping two would still decode, but with the
// wrong meaning.
template <>
struct Shape<ChatAction::SetCallState> {
    static constexpr std::string_view name = "SetCallState";
    static constexpr std::string_view description = "struct variant ChatAction::SetCallState";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
        field("talking", r.talking, Presence::Required);
        field("muted", r.muted, Presence::Required);
        field("deafened", r.deafened, Presence::Required);
        field("audio_only", r.audio_only, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::SetScreenShare> {
    static constexpr std::string_view name = "SetScreenShare";
    static constexpr std::string_view description = "struct variant ChatAction::SetScreenShare";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
        field("sharing", r.sharing, Presence::Required);
    }
};

template <>
struct Shape<ChatAction::SetCallTicket> {
    static constexpr std::string_view name = "SetCallTicket";
    static constexpr std::string_view description = "struct variant ChatAction::SetCallTicket";
    template <typename R, typename F>
    static void fields(R& r, F&& field) {
        field("channel", r.channel, Presence::Required);
        field("user", r.user, Presence::Required);
        field("ticket", r.ticket, Presence::Required);
    }
};

// Produces an object with one key, such as {"PinMessage":{"channel":"c","msg":"m","pinned":true}}.
void write_json(std::string& out, const ChatAction& record) {
    write_externally_tagged(out, record.value);
}
base::Result<void> read_json(ChatAction& out, const Value& value) {
    // The alternatives of the variant type are the tags that can be read. On failure TRY_ASSIGN
    // returns the error before the assignment, so out.value keeps its old content. The last
    // argument words the error for a value of the wrong kind: 5 gives "invalid type: integer `5`,
    // expected enum ChatAction".
    TRY_ASSIGN(out.value, read_externally_tagged<decltype(out.value)>(value, "enum ChatAction"));
    return base::ok();
}
// Prints the held variant directly, with no ChatAction wrapper around it.
void write_debug(std::string& out, const ChatAction& record) {
    debug_variant(out, record.value);
}

}  // namespace codec

// Taken from the Shape of the held alternative, the same source as the JSON key, so the two agree.
std::string_view variant_name(const ChatAction& record) {
    return codec::variant_name_of(record.value);
}

std::string encode_json(const ChatAction& record) {
    return codec::encode(record);
}
// Text that is not JSON and JSON that does not fit the record both come back as an error in the
// Result.
base::Result<ChatAction> decode_chat_action(std::string_view json) {
    return codec::decode<ChatAction>(json);
}
std::string debug_text(const ChatAction& record) {
    return codec::debug(record);
}

}  // namespace model
