// Attachments, mentions, references and channel kinds: their JSON both ways and what the
// readers refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/attachment.hpp"
#include "model/channel_kind.hpp"
#include "model/mention.hpp"
#include "model/resource_ref.hpp"
#include "reader_error.hpp"

namespace {

using model::Attachment;
using model::ChannelKind;
using model::Mention;
using model::ResourceRef;
using model::Span;
using model::SpanUnit;
using model_test::error_text;

// One reader case. The name only labels the failure trace, and error holds what error_text gives
// back, so a row whose JSON must be accepted carries "ok" there.
struct ReadRow {
    std::string name;
    std::string json;
    std::string error;
};

TEST(model_ContentRecords, MentionAtTheStartRoundTrips) {
    const Mention mention{"u_alice", 0, 6, false};
    const std::string json = model::encode_json(mention);
    EXPECT_EQ(json, R"({"user":"u_alice","start":0,"len":6,"is_agent":false})");
    const auto decoded = model::decode_mention(json);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, mention);
    EXPECT_EQ(model::debug_text(mention),
              R"(Mention { user: "u_alice", start: 0, len: 6, is_agent: false })");
    // The same record may come as a bare array, whose values are taken by position in the order
    // the writer uses: user, start, len, is_agent.
    const auto array = model::decode_mention(R"(["u_bot",4,4,true])");
    ASSERT_TRUE(array.ok()) << array.message();
    // The parentheses around the braced value are needed, because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(*array, (Mention{"u_bot", 4, 4, true}));
}

TEST(model_ContentRecords, AttachmentsOfEachKindRoundTrip) {
    // The rows sit at the limits of the number fields: 4294967295 is the largest u32 and
    // 18446744073709551615 the largest u64. A reader that went through a double would fail the
    // second, since a double is exact only up to 2^53.
    const std::vector<std::pair<Attachment, std::string>> rows = {
        {Attachment{Attachment::Image{"a.png", "k1", 4294967295u, 1}},
         R"({"Image":{"name":"a.png","blob":"k1","w":4294967295,"h":1}})"},
        {Attachment{Attachment::Video{"v.mp4", "k2", 640, 360, 18446744073709551615ull}},
         R"({"Video":{"name":"v.mp4","blob":"k2","w":640,"h":360,"size":18446744073709551615}})"},
        {Attachment{Attachment::File{"notes.txt", "k3", 0}},
         R"({"File":{"name":"notes.txt","blob":"k3","size":0}})"},
    };
    for (const auto& [attachment, json] : rows) {
        SCOPED_TRACE(json);
        EXPECT_EQ(model::encode_json(attachment), json);
        const auto decoded = model::decode_attachment(json);
        // A failed ASSERT leaves the whole test, so the dereference below is never reached with an
        // error, and later rows are then not run.
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, attachment);
    }
    // Index 1 is the Video row, so this line depends on the order of the table. The debug text
    // opens with the kind alone, without Attachment in front.
    EXPECT_EQ(model::debug_text(rows[1].first),
              R"(Video { name: "v.mp4", blob: "k2", w: 640, h: 360, size: 18446744073709551615 })");
}

TEST(model_ContentRecords, AttachmentReaderRefusals) {
    // Number rows step just past a limit: 4294967296 is one more than a u32 holds, and -1 is one
    // below zero. An array in place of the named fields must have exactly as many values as the
    // kind has fields, three for File and five for Video.
    const std::vector<ReadRow> rows = {
        {"image without h", R"({"Image":{"name":"a","blob":"b","w":1}})", "missing field `h`"},
        {"w past u32", R"({"Image":{"name":"a","blob":"b","w":4294967296,"h":1}})",
         "invalid value: integer `4294967296`, expected u32"},
        {"negative w", R"({"Image":{"name":"a","blob":"b","w":-1,"h":1}})",
         "invalid value: integer `-1`, expected u32"},
        {"fractional h", R"({"Image":{"name":"a","blob":"b","w":1,"h":1.5}})",
         "invalid type: floating point `1.5`, expected u32"},
        {"size past u64", R"({"File":{"name":"a","blob":"b","size":18446744073709551616}})",
         "invalid value: integer `18446744073709551616`, expected u64"},
        {"negative size", R"({"File":{"name":"a","blob":"b","size":-1}})",
         "invalid value: integer `-1`, expected u64"},
        {"file as three values", R"({"File":["a","b",3]})", "ok"},
        {"file as two values", R"({"File":["a","b"]})",
         "invalid length 2, expected struct variant Attachment::File with 3 elements"},
        {"file as four values", R"({"File":["a","b",3,4]})",
         "invalid length 4, expected struct variant Attachment::File with 3 elements"},
        {"video as four values", R"({"Video":["a","b",1,2]})",
         "invalid length 4, expected struct variant Attachment::Video with 5 elements"},
        {"lower-case name", R"({"image":{"name":"a","blob":"b","w":1,"h":1}})",
         "unknown variant `image`, expected one of `Image`, `Video`, `File`"},
        {"fields as a string", R"({"File":"a"})",
         R"(invalid type: string "a", expected struct variant Attachment::File)"},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows carry no position, because error_text cuts the message at its last " at line ".
        EXPECT_EQ(error_text(model::decode_attachment(row.json)), row.error);
    }
}

TEST(model_ContentRecords, ReferenceSpanIsOptionalInObjectsOnly) {
    // The keys are out of order and span is absent. Named fields are matched by key, so this still
    // reads as kind k, id i, label L and an empty span.
    const auto without = model::decode_resource_ref(R"({"label":"L","id":"i","kind":"k"})");
    ASSERT_TRUE(without.ok()) << without.message();
    EXPECT_EQ(*without, (ResourceRef{"k", "i", "L", {}}));
    // An absent span is written back as null, so decoding and encoding again need not give the
    // input bytes.
    EXPECT_EQ(model::encode_json(*without), R"({"kind":"k","id":"i","label":"L","span":null})");

    // In an array a value is known only by its place, so the span cannot be left out: three values
    // are refused, and an explicit null in fourth place is accepted.
    EXPECT_EQ(error_text(model::decode_resource_ref(R"(["k","i","L"])")),
              "invalid length 3, expected struct ResourceRef with 4 elements");
    const auto array = model::decode_resource_ref(R"(["k","i","L",null])");
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(*array, (ResourceRef{"k", "i", "L", {}}));

    const ResourceRef spanned{"k", "i", "L", Span{3, 9, SpanUnit::Chars}};
    const std::string json = model::encode_json(spanned);
    EXPECT_EQ(json,
              R"({"kind":"k","id":"i","label":"L","span":{"start":3,"end":9,"unit":"Chars"}})");
    const auto back = model::decode_resource_ref(json);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, spanned);
    EXPECT_EQ(
        model::debug_text(spanned),
        R"(ResourceRef { kind: "k", id: "i", label: "L", span: Some(Span { start: 3, end: 9, unit: Chars }) })");
    // Unit names are matched with their case, so "chars" is not Chars.
    EXPECT_EQ(error_text(model::decode_span(R"({"start":1,"end":2,"unit":"chars"})")),
              "unknown variant `chars`, expected `Chars` or `Bytes`");
    EXPECT_EQ(error_text(model::decode_span(R"([1,2])")),
              "invalid length 2, expected struct Span with 3 elements");
}

TEST(model_ContentRecords, ChannelKindInJsonAndInTheDocument) {
    ASSERT_TRUE(model::decode_channel_kind(R"("Voice")").ok());
    EXPECT_EQ(*model::decode_channel_kind(R"("Voice")"), ChannelKind::Voice);
    EXPECT_EQ(*model::decode_channel_kind(R"("Text")"), ChannelKind::Text);
    EXPECT_EQ(error_text(model::decode_channel_kind(R"("voice")")),
              "unknown variant `voice`, expected `Text` or `Voice`");
    EXPECT_EQ(model::encode_json(ChannelKind::Voice), R"("Voice")");
    EXPECT_EQ(model::debug_text(ChannelKind::Text), "Text");

    // The document spelling is lower case, unlike the JSON one, and the two are not
    // interchangeable: the JSON reader above refuses "voice".
    EXPECT_EQ(model::document_text(ChannelKind::Voice), "voice");
    EXPECT_EQ(model::document_text(ChannelKind::Text), "text");
    EXPECT_EQ(model::channel_kind_from_document("voice"), ChannelKind::Voice);
    // This reader reports no error. Each of these spellings falls back to Text, even "Voice",
    // which is the valid JSON form, so text in the wrong spelling would quietly turn a voice
    // channel into a text one.
    for (const char* other : {"Voice", "text", "", "VOICE"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(model::channel_kind_from_document(other), ChannelKind::Text);
    }
}

}  // namespace
