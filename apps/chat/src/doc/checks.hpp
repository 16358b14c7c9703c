#pragma once
// The checks every new message passes before it is written, whoever sent it.

#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "doc/access.hpp"
#include "model/attachment.hpp"
#include "model/chat_action.hpp"

namespace doc {

inline constexpr std::size_t kMaxMessageIdBytes = 128;
inline constexpr std::size_t kMaxTextBytes = 65'536;
inline constexpr std::size_t kMaxAttachmentNameBytes = 255;
inline constexpr std::uint32_t kMaxPictureSide = 16'384;
inline constexpr std::uint64_t kMaxAttachmentBytes = 33'554'432;  // 32 MiB

// Some byte is not one of A-Z, a-z, 0-9, "_", "-".
bool has_invalid_id_char(std::string_view text);
// Some byte is not a hexadecimal digit.
bool has_non_hex_digit(std::string_view text);
// Exactly 64 hexadecimal digits: a blob-store key.
bool is_blob_id(std::string_view text);
// 1 to 255 bytes of valid UTF-8 without C0 or C1 control characters (or DEL).
bool is_valid_attachment_name(std::string_view text);
// Some byte is neither a letter, a digit nor one of "-", ".", ":", "_".
bool has_invalid_continuation_char(std::string_view text);
// Strict UTF-8, as everywhere text comes in.
using base::is_valid_utf8;

// Yes when the channel exists, the id is well formed and new, the text is valid UTF-8 of at
// most 65,536 bytes, author and parent are valid UTF-8, the attachment is within its limits and the
// parent (if any) is not itself a reply.
bool check_new_message(const crdt::Document& doc, std::string_view channel, std::string_view id,
                       std::string_view author, std::string_view text,
                       const std::optional<std::string>& parent,
                       const std::optional<model::Attachment>& attachment);
// The same checks, saying which one fails first.
std::optional<std::string> new_message_problem(const crdt::Document& doc, std::string_view channel,
                                               std::string_view id, std::string_view author,
                                               std::string_view text,
                                               const std::optional<std::string>& parent,
                                               const std::optional<model::Attachment>& attachment);
// Why the action, asked for here (by an agent or the one-shot command), would change nothing or
// write to a target that is not there: a missing channel, category, workspace, message, reaction
// or call member, a neighbour that is not there to swap with, or a new message that fails its
// checks. None when it would be applied. A peer's change is not judged: it merges as it is.
std::optional<std::string> refusal(const crdt::Document& doc, const model::ChatAction& action);

}  // namespace doc
