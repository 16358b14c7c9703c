/*
 * Decides whether a new message may be written, without changing the document. new_message_problem
 * runs the tests in a fixed order and returns the text of the first that fails, or nullopt when
 * all pass; check_new_message reduces that to yes or no. The smaller predicates work on bytes and
 * need no document. Those named has_ answer true for bad input, while those named is_ answer true
 * for good input.
 */
#include "doc/checks.hpp"

#include <cstdint>

#include "base/utf8.hpp"
#include "doc/keys.hpp"
#include "doc/readers.hpp"

namespace doc {
namespace {

// Takes an unsigned char so that bytes from 0x80 up compare as large values and are refused. An
// accepted id is therefore plain ASCII and needs no separate UTF-8 check.
bool is_id_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_hex_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every kind needs a valid name and a blob id. Pictures must have both sides between 1 and the
// limit; videos may have a side of 0 but need a size of at least 1 byte. The limits themselves are
// allowed.
bool attachment_within_limits(const model::Attachment& attachment) {
    auto name_and_blob = [](const std::string& name, const std::string& blob) {
        return is_valid_attachment_name(name) && is_blob_id(blob);
    };
    if (const auto* image = std::get_if<model::Attachment::Image>(&attachment.value)) {
        return name_and_blob(image->name, image->blob) && image->w >= 1 &&
               image->w <= kMaxPictureSide && image->h >= 1 && image->h <= kMaxPictureSide;
    }
    if (const auto* video = std::get_if<model::Attachment::Video>(&attachment.value)) {
        return name_and_blob(video->name, video->blob) && video->size >= 1 &&
               video->size <= kMaxAttachmentBytes && video->w <= kMaxPictureSide &&
               video->h <= kMaxPictureSide;
    }
    // Whatever is neither image nor video is taken as a file; std::get would throw for any other
    // alternative.
    const auto& file = std::get<model::Attachment::File>(attachment.value);
    return name_and_blob(file.name, file.blob) && file.size >= 1 &&
           file.size <= kMaxAttachmentBytes;
}

}  // namespace

// Empty text gives false because it has no bad byte, so callers that need an id must test for
// emptiness themselves.
bool has_invalid_id_char(std::string_view text) {
    for (char c : text) {
        if (!is_id_byte(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

bool has_non_hex_digit(std::string_view text) {
    for (char c : text) {
        if (!is_hex_byte(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

bool is_blob_id(std::string_view text) {
    return text.size() == 64 && !has_non_hex_digit(text);
}

bool is_valid_attachment_name(std::string_view text) {
    // The UTF-8 test must come before the loop, which relies on every C2 byte being followed by a
    // continuation byte when it reads text[i + 1]. For example, C2 85 is refused as a control
    // character, while C2 A0, the no-break space, passes.
    if (text.empty() || text.size() > kMaxAttachmentNameBytes || !base::is_valid_utf8(text))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x1F || c == 0x7F) return false;
        // In well-formed text C1 controls (U+0080..U+009F) are exactly C2 80..C2 9F.
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    }
    return true;
}

bool has_invalid_continuation_char(std::string_view text) {
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        bool ok = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                  b == '-' || b == '.' || b == ':' || b == '_';
        if (!ok) return true;
    }
    return false;
}

std::optional<std::string> new_message_problem(const crdt::Document& doc, std::string_view channel,
                                               std::string_view id, std::string_view author,
                                               std::string_view text,
                                               const std::optional<std::string>& parent,
                                               const std::optional<model::Attachment>& attachment) {
    auto channels = get_map(doc, ROOT, keys::CHANNELS);
    // The channel must have an entry under the channels root; a message list or call under the
    // same id is not enough.
    if (!channels || !get_map(doc, *channels, channel)) return "the channel does not exist";
    if (id.empty() || id.size() > kMaxMessageIdBytes || has_invalid_id_char(id))
        return "the message id is malformed";
    // The document refuses invalid UTF-8 piecemeal; a half-written message is worse than none.
    if (text.size() > kMaxTextBytes) return "the text exceeds 65,536 bytes";
    if (!is_valid_utf8(text) || !is_valid_utf8(author))
        return "the text or the author is not valid UTF-8";
    if (attachment && !attachment_within_limits(*attachment))
        return "the attachment is outside its limits";
    // An empty parent means the same as none. A parent that is not found in this channel is
    // accepted, and only one that is found and has a parent of its own is refused, which keeps
    // threads one level deep.
    if (parent && !parent->empty()) {
        if (!is_valid_utf8(*parent)) return "the thread parent is not valid UTF-8";
        if (auto found = find_message(doc, channel, *parent)) {
            if (!get_string(doc, *found, "parent").value_or("").empty())
                return "the thread parent is itself a reply";
        }
    }
    // The id scan is the costliest step, so it runs last.
    if (message_id_exists(doc, id)) return "a message with this id exists";
    return std::nullopt;
}

bool check_new_message(const crdt::Document& doc, std::string_view channel, std::string_view id,
                       std::string_view author, std::string_view text,
                       const std::optional<std::string>& parent,
                       const std::optional<model::Attachment>& attachment) {
    return !new_message_problem(doc, channel, id, author, text, parent, attachment);
}

}  // namespace doc
