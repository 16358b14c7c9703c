// The call continuation: its ids, its validity, and its reader, stricter than the others.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/chat_action.hpp"
#include "model/chat_call_continuation.hpp"
#include "reader_error.hpp"

namespace {

using model::ChatCallContinuation;
using model::RealtimeControlIntent;
using model::RealtimeMediaFacets;
using model_test::error_text;

// A valid starting point: microphone and screen share on, camera and shared audio off. Only the
// microphone's mute is up to the caller. Tests replace a part of it to see what makes it invalid.
ChatCallContinuation sharing_without_camera(bool muted) {
    return ChatCallContinuation{"ws_home", "c_lounge",
                                RealtimeMediaFacets{true, false, true, false},
                                RealtimeControlIntent{muted, true, false, true}};
}

TEST(model_CallContinuation, ContinuationIds) {
    // An id is 1 to 256 bytes of ASCII letters, digits, hyphen, dot, colon and underscore, as far
    // as the rows reach. The two long ones sit on either side of the limit. The last is built with
    // a length of 3, since without it the string would end at the zero byte and be the valid id
    // "c".
    const std::vector<std::pair<std::string, bool>> rows = {
        {"ws_home", true},
        {"c_lounge", true},
        {"A-z.0:9_", true},
        {std::string(256, 'c'), true},
        {std::string(257, 'c'), false},
        {"", false},
        {"c lounge", false},
        {"c/lounge", false},
        {"caf\xc3\xa9", false},
        {std::string("c\0x", 3), false},
    };
    for (const auto& [id, valid] : rows) {
        // Shortens the trace for the long ids, which would print as 256 or 257 letters.
        SCOPED_TRACE(id.size() > 20 ? std::to_string(id.size()) + " bytes" : id);
        EXPECT_EQ(model::is_valid_continuation_id(id), valid);
    }
}

TEST(model_CallContinuation, ValidityNeedsTheMicrophoneAndNoSharedAudio) {
    struct Row {
        std::string name;
        ChatCallContinuation continuation;
        bool valid;
    };
    ChatCallContinuation no_microphone = sharing_without_camera(false);
    // Camera and screen share are on, so they cannot make up for the missing microphone.
    no_microphone.media = RealtimeMediaFacets{false, true, true, false};
    ChatCallContinuation shared_audio = sharing_without_camera(false);
    // Screen share is on here as well, so shared audio is refused even with a shared screen to go
    // with it.
    shared_audio.media.share_audio = true;
    ChatCallContinuation bad_channel = sharing_without_camera(false);
    bad_channel.channel_id = std::string(257, 'c');
    ChatCallContinuation controls_ignored = sharing_without_camera(true);
    // A muted microphone in the controls is not the same as no microphone in the media: the first
    // leaves the continuation valid.
    controls_ignored.controls = RealtimeControlIntent{true, false, true, false};
    const std::vector<Row> rows = {
        {"built from a call", sharing_without_camera(false), true},
        {"microphone clear", no_microphone, false},
        {"share audio with screen share", shared_audio, false},
        {"channel id too long", bad_channel, false},
        {"controls play no part", controls_ignored, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.continuation.is_valid(), row.valid);
    }
}

TEST(model_CallContinuation, JsonHasEveryKeyInOrder) {
    const ChatCallContinuation continuation = sharing_without_camera(true);
    const std::string json = model::encode_json(continuation);
    EXPECT_EQ(
        json,
        R"({"workspace_id":"ws_home","channel_id":"c_lounge","media":{"microphone":true,"camera":false,"screen_share":true,"share_audio":false},"controls":{"microphone_muted":true,"camera_muted":true,"screen_share_paused":false,"share_audio_muted":true}})");
    const auto decoded = model::decode_chat_call_continuation(json);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, continuation);

    // Both the outer record and the flag records may be arrays, where a flag is known only by its
    // place.
    const auto arrays = model::decode_chat_call_continuation(
        R"(["ws_home","c_lounge",[true,false,true,false],[true,true,false,true]])");
    ASSERT_TRUE(arrays.ok()) << arrays.message();
    EXPECT_EQ(*arrays, continuation);

    // Object and array forms may be mixed in one text, and key order does not matter on either
    // level.
    const auto reordered = model::decode_chat_call_continuation(
        R"({"controls":{"share_audio_muted":true,"screen_share_paused":false,"camera_muted":true,"microphone_muted":true},"media":[true,false,true,false],"channel_id":"c_lounge","workspace_id":"ws_home"})");
    ASSERT_TRUE(reordered.ok()) << reordered.message();
    EXPECT_EQ(*reordered, continuation);
}

TEST(model_CallContinuation, ReaderRefusesWhatIsNotAField) {
    const std::string media_fields =
        "expected one of `microphone`, `camera`, `screen_share`, `share_audio`";
    // Opens the object with two correct fields, so that what a row adds is the first thing to go
    // wrong.
    const std::string head = R"({"workspace_id":"w","channel_id":"c",)";
    const std::string controls =
        R"("controls":{"microphone_muted":false,"camera_muted":false,"screen_share_paused":false,"share_audio_muted":false})";
    // No field is optional: a missing flag is an error in an object, and an array must have
    // exactly four values, with both three and five refused. The length error names the record
    // that is too short or too long, not the one around it.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {head +
             R"("media":{"microphone":true,"camera":false,"screen_share":false,"share_audio":false,"volume":1},)" +
             controls + "}",
         "unknown field `volume`, " + media_fields},
        {head + R"("extra":1,"media":[true,false,false,false],)" + controls + "}",
         "unknown field `extra`, expected one of `workspace_id`, `channel_id`, `media`, "
         "`controls`"},
        {head + R"("media":{"microphone":true,"camera":false,"screen_share":false},)" + controls +
             "}",
         "missing field `share_audio`"},
        {head +
             R"("media":{"microphone":true,"microphone":true,"camera":false,"screen_share":false,"share_audio":false},)" +
             controls + "}",
         "duplicate field `microphone`"},
        {head + R"("media":[true,false,false],)" + controls + "}",
         "invalid length 3, expected struct RealtimeMediaFacets with 4 elements"},
        {head + R"("media":[true,false,false,false,true],)" + controls + "}",
         "invalid length 5, expected struct RealtimeMediaFacets with 4 elements"},
        {R"(["w","c",[true,false,false,false]])",
         "invalid length 3, expected struct ChatCallContinuation with 4 elements"},
        {R"("w")", R"(invalid type: string "w", expected struct ChatCallContinuation)"},
        {R"(["w","c",[true,false,false,false],[false,false,false]])",
         "invalid length 3, expected struct RealtimeControlIntent with 4 elements"},
        {R"(["w","c",[true,false,false,false],[false,false,false,false]] [])",
         "trailing characters"},
    };
    for (const auto& [json, error] : rows) {
        SCOPED_TRACE(json);
        EXPECT_EQ(error_text(model::decode_chat_call_continuation(json)), error);
    }
    // The same kind of extra key inside an action is skipped.
    EXPECT_TRUE(
        model::decode_chat_action(R"({"JoinCall":{"channel":"c","user":"u","volume":1}})").ok());
}

TEST(model_CallContinuation, DecodingDoesNotCheckValidity) {
    // Both ids and both media rules are broken, yet the text decodes. Reading checks form alone,
    // so whoever decodes a continuation must call is_valid() before relying on it.
    const auto decoded = model::decode_chat_call_continuation(
        R"(["bad id","",[false,false,false,true],[false,false,false,false]])");
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_FALSE(decoded->is_valid());
}

TEST(model_CallContinuation, FlagRecordsOnTheirOwn) {
    const RealtimeMediaFacets facets{true, true, false, false};
    // The flag records are read and written through pelk_ui::realtime_continuity, unlike the whole
    // continuation, which goes through model. Their text is the same as when nested.
    EXPECT_EQ(pelk_ui::realtime_continuity::encode_json(facets),
              R"({"microphone":true,"camera":true,"screen_share":false,"share_audio":false})");
    EXPECT_EQ(*pelk_ui::realtime_continuity::decode_realtime_media_facets(
                  pelk_ui::realtime_continuity::encode_json(facets)),
              facets);
    // Only the round trip is checked for the controls; their key names and order are fixed by the
    // whole continuation's text in JsonHasEveryKeyInOrder.
    const RealtimeControlIntent intent{false, true, true, false};
    EXPECT_EQ(*pelk_ui::realtime_continuity::decode_realtime_control_intent(
                  pelk_ui::realtime_continuity::encode_json(intent)),
              intent);
}

}  // namespace
