/*
 * Makes the closures that turn typed text into encoded actions. A handler first repairs the raw
 * text's UTF-8, trims it where it is a name, emoji or path, then passes it with the captured ids
 * to a builder and encodes the result. Message bodies keep their white space. Ids and times are
 * taken when the handler runs, not when it is made, so one handler can be run repeatedly and
 * yields a new id each time it creates something.
 */
#include "actions/resource_handlers.hpp"

#include <string_view>

#include "actions/action_encoding.hpp"
#include "actions/chat_action_builders.hpp"
#include "actions/unicode_text.hpp"
#include "doc/ids.hpp"

namespace actions {
namespace {

using pelk_actions::EncodedAction;
using pelk_actions::Result;

// The runtime's text is outside input: mentions are found in the text as it will be stored,
// so that their byte ranges stay right after the writer's repair of bad UTF-8.
std::string text_of(std::string_view raw) {
    return to_valid_utf8(raw);
}
// Repair comes before trimming, so a bad byte at the edge becomes a replacement character, which
// is not white space and stays. A text of bad bytes alone is therefore not empty.
std::string trimmed(std::string_view raw) {
    return trim_white_space(to_valid_utf8(raw));
}

}  // namespace

std::int64_t secs_or_zero(std::chrono::system_clock::time_point time) {
    // The cast cuts toward zero: 1.9 s gives 1, and -0.5 s already gives 0 before the test below.
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

std::int64_t now_secs_or_zero() {
    return secs_or_zero(std::chrono::system_clock::now());
}

TextHandler post_handler(std::vector<KnownPerson> people, std::string channel, std::string self) {
    return [people = std::move(people), channel = std::move(channel),
            self = std::move(self)](std::string_view raw) -> Result<EncodedAction> {
        // The same repaired string must go to extract_mentions and into the message. Searching
        // `raw` instead could give offsets that are wrong after a replacement changes the length.
        std::string text = text_of(raw);
        auto mentions = extract_mentions(text, people);
        return encode_chat_action(build::send_message(channel, doc::new_message_id(), self,
                                                      now_secs_or_zero(), text, std::nullopt,
                                                      std::nullopt, std::move(mentions)));
    };
}

TextHandler edit_handler(std::string channel, std::string message) {
    return [channel = std::move(channel),
            message = std::move(message)](std::string_view raw) -> Result<EncodedAction> {
        // The repaired text is a temporary that lives until the end of this full expression; the
        // builder copies it before then.
        return encode_chat_action(
            build::edit_message(channel, message, text_of(raw), now_secs_or_zero()));
    };
}

TextHandler react_handler(std::string channel, std::string message, std::string self) {
    return [channel = std::move(channel), message = std::move(message),
            self = std::move(self)](std::string_view raw) -> Result<EncodedAction> {
        // Text that is empty after trimming still yields an action with an empty emoji.
        return encode_chat_action(build::add_reaction(channel, message, trimmed(raw), self));
    };
}

TextHandler rename_channel_handler(std::string channel) {
    return [channel = std::move(channel)](std::string_view raw) -> Result<EncodedAction> {
        return encode_chat_action(build::rename_channel(channel, trimmed(raw)));
    };
}

TextHandler rename_category_handler(std::string category) {
    return [category = std::move(category)](std::string_view raw) -> Result<EncodedAction> {
        return encode_chat_action(build::rename_category(category, trimmed(raw)));
    };
}

TextHandler new_channel_handler(std::string workspace) {
    return [workspace = std::move(workspace)](std::string_view raw) -> Result<EncodedAction> {
        std::string name = trimmed(raw);
        // Tested after trimming, so input of only spaces gets the default name as well.
        if (name.empty()) name = "new-channel";
        return encode_chat_action(build::create_channel(workspace, "", doc::new_channel_id(), name,
                                                        model::ChannelKind::Text));
    };
}

TextHandler new_category_handler(std::string workspace) {
    return [workspace = std::move(workspace)](std::string_view raw) -> Result<EncodedAction> {
        std::string name = trimmed(raw);
        if (name.empty()) name = "New Category";
        return encode_chat_action(build::create_category(workspace, doc::new_category_id(), name));
    };
}

TextHandler attach_handler(std::string channel) {
    // Unlike the other handlers, this one encodes a ChatOperation, and it captures that kind as an
    // owned string for the enforcement step below.
    return [channel = std::move(channel), kind = std::string(model::CHAT_OPERATION_KIND)](
               std::string_view raw) -> Result<EncodedAction> {
        // Only the path travels in the operation; the file is not opened here.
        model::ChatOperation operation{
            model::ChatOperation::ImportAttachment{channel, trimmed(raw)}};
        return pelk_actions::resource::enforce_operation_type(encode_chat_operation(operation),
                                                              kind);
    };
}

}  // namespace actions
