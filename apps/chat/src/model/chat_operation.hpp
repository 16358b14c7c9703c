#pragma once
// A navigation or import the runtime asks of the chat, as one value with a fixed JSON form.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"

namespace model {

// The payload kind of an encoded operation.
inline constexpr std::string_view CHAT_OPERATION_KIND = "chat.operation";

struct ChatOperation {
    struct OpenWorkspace {
        std::string workspace;
        bool operator==(const OpenWorkspace&) const = default;
    };
    struct OpenChannel {
        std::string workspace;
        std::string channel;
        bool operator==(const OpenChannel&) const = default;
    };
    struct OpenCategory {
        std::string workspace;
        std::string category;
        bool operator==(const OpenCategory&) const = default;
    };
    struct RevealMessage {
        std::string workspace;
        std::string channel;
        std::string message;
        std::optional<std::string> parent;  // the thread the message belongs to
        bool operator==(const RevealMessage&) const = default;
    };
    struct OpenPerson {
        std::string user;
        bool operator==(const OpenPerson&) const = default;
    };
    struct ImportAttachment {
        std::string channel;
        std::string path;
        bool operator==(const ImportAttachment&) const = default;
    };

    std::variant<OpenWorkspace, OpenChannel, OpenCategory, RevealMessage, OpenPerson,
                 ImportAttachment>
        value;
    bool operator==(const ChatOperation&) const = default;
};

std::string_view variant_name(const ChatOperation& operation);

// Compact JSON like that of ChatAction. Never fails.
std::string encode_json(const ChatOperation& operation);
base::Result<ChatOperation> decode_chat_operation(std::string_view json);
std::string debug_text(const ChatOperation& operation);

}  // namespace model
