#pragma once
// Whether a channel holds a conversation or a call.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace model {

enum class ChannelKind { Text, Voice };

// JSON: the string "Text" or "Voice".
std::string encode_json(ChannelKind kind);
base::Result<ChannelKind> decode_channel_kind(std::string_view json);
// Text or Voice.
std::string debug_text(ChannelKind kind);

// The document keeps the kind as "text" or "voice"; anything but "voice" reads as Text.
std::string_view document_text(ChannelKind kind);
ChannelKind channel_kind_from_document(std::string_view text);

}  // namespace model
