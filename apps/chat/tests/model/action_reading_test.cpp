// What the action and operation readers accept and refuse, and the texts of their errors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/chat_action.hpp"
#include "model/chat_operation.hpp"
#include "reader_error.hpp"

namespace {

using model::ChatAction;
using model::ChatOperation;
using model_test::error_text;

struct ReadRow {
    std::string name;
    std::string json;
    std::string error;  // "ok" when the text must decode
};

// Runs a whole table through one reader: the action reader, or the operation reader when
// operations is true. EXPECT lets the remaining rows run after a failure, and the trace names the
// row that failed.
void expect_rows(const std::vector<ReadRow>& rows, bool operations = false) {
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (operations) {
            EXPECT_EQ(error_text(model::decode_chat_operation(row.json)), row.error);
        } else {
            EXPECT_EQ(error_text(model::decode_chat_action(row.json)), row.error);
        }
    }
}

// The keys are given in an order other than the declared one, and parent, attachment, mentions and
// reference are missing. The message must decode all the same, with those four empty.
TEST(model_ActionReading, SendMessageObjectMayLeaveOutItsOptionalFields) {
    const auto decoded = model::decode_chat_action(
        R"({"SendMessage":{"text":"t","ts":1,"author":"u","id":"m","channel":"c"}})");
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    const auto& message = std::get<ChatAction::SendMessage>(decoded->value);
    EXPECT_EQ(message, (ChatAction::SendMessage{"c", "m", "u", 1, "t", {}, {}, {}, {}}));
    // Writing is not the mirror of reading here: keys come out in declared order, and the four
    // absent fields are written as null or [] and not left out.
    EXPECT_EQ(
        model::encode_json(*decoded),
        R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","parent":null,"attachment":null,"mentions":[],"reference":null}})");
}

// In an array a value is known by its place alone. parent and attachment may be missing from an
// object but must hold a place here; only mentions and reference may be cut from the end, hence
// seven to nine.
TEST(model_ActionReading, SendMessageArrayFormNeedsSevenToNineValues) {
    const std::string head = R"({"SendMessage":["c","m","u",1,"t")";
    const std::string expected = "struct variant ChatAction::SendMessage with 9 elements";
    // Lengths count all the values given, including surplus ones: ten gives 10, while the expected
    // number stays 9 even where seven would do.
    expect_rows({
        {"five values", head + "]}", "invalid length 5, expected " + expected},
        {"six values", head + ",null]}", "invalid length 6, expected " + expected},
        {"seven values", head + ",null,null]}", "ok"},
        {"eight values", head + R"(,"p",null,[{"user":"u","start":0,"len":2,"is_agent":true}]]})",
         "ok"},
        {"nine values", head + R"(,null,null,[],{"kind":"k","id":"i","label":"l","span":null}]})",
         "ok"},
        {"ten values", head + ",null,null,[],null,1]}", "invalid length 10, expected " + expected},
    });

    // The table checks only that seven values are accepted. This checks that the sixth, "p", ends
    // up in parent and not in a neighbouring field.
    const auto seven = model::decode_chat_action(head + ",\"p\",null]}");
    ASSERT_TRUE(seven.ok()) << seven.message();
    EXPECT_EQ(std::get<ChatAction::SendMessage>(seven->value),
              (ChatAction::SendMessage{"c", "m", "u", 1, "t", "p", {}, {}, {}}));
}

TEST(model_ActionReading, ArrayFormLengthsOfOtherVariants) {
    // SetAgentWork takes three of its four values, as say comes last and may be left out; two are
    // too few. The message says "1 element" but "2 elements", so the singular is a case of its
    // own.
    expect_rows({
        {"DeleteCategory empty", R"({"DeleteCategory":[]})",
         "invalid length 0, expected struct variant ChatAction::DeleteCategory with 1 element"},
        {"DeleteCategory one", R"({"DeleteCategory":["cat"]})", "ok"},
        {"SetAgentWork without say",
         R"({"SetAgentWork":["c","m",{"state":{"state":"taken"},"since":1}]})", "ok"},
        {"SetAgentWork two", R"({"SetAgentWork":["c","m"]})",
         "invalid length 2, expected struct variant ChatAction::SetAgentWork with 4 elements"},
        {"JoinCall three", R"({"JoinCall":["c","u","x"]})",
         "invalid length 3, expected struct variant ChatAction::JoinCall with 2 elements"},
    });
    // Leaving a field out is a matter of form: RevealMessage needs no parent as an object, yet as
    // an array it needs a null in the fourth place.
    expect_rows(
        {
            {"RevealMessage needs parent in an array", R"({"RevealMessage":["w","c","m"]})",
             "invalid length 3, expected struct variant ChatOperation::RevealMessage with 4 "
             "elements"},
            {"RevealMessage array with null parent", R"({"RevealMessage":["w","c","m",null]})",
             "ok"},
            {"RevealMessage object without parent",
             R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m"}})", "ok"},
            {"ImportAttachment one", R"({"ImportAttachment":["c"]})",
             "invalid length 1, expected struct variant ChatOperation::ImportAttachment with 2 "
             "elements"},
        },
        true);
}

// The unknown key stands between known ones and comes twice. The reader must pass over a whole
// nested value to find the next known field, and repeats of an unknown key are no duplicate error.
TEST(model_ActionReading, KeysThatAreNotFieldsAreSkippedWhateverTheyHold) {
    const ChatAction expected{ChatAction::AddReaction{"c", "m", "👍", "u"}};
    for (const std::string extra : {R"({"deep":{"a":[1,{"b":null}],"c":"d"}})", R"([1,2,[3]])",
                                    "null", "-1.5e3", R"("s")", "true"}) {
        SCOPED_TRACE(extra);
        const auto decoded = model::decode_chat_action(
            R"({"AddReaction":{"channel":"c","extra":)" + extra +
            R"(,"msg":"m","emoji":"👍","user":"u","extra":)" + extra + "}}");
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(model_ActionReading, MissingAndDuplicateFields) {
    // A repeat is refused even when the first value was null: parent null and then "p" is a
    // duplicate, so the reader has to remember that it saw the key and not only what it held.
    expect_rows({
        {"EditMessage without ts", R"({"EditMessage":{"channel":"c","id":"m","text":"t"}})",
         "missing field `ts`"},
        {"EditMessage with text twice",
         R"({"EditMessage":{"channel":"c","id":"m","text":"a","text":"b","ts":1}})",
         "duplicate field `text`"},
        {"optional given twice",
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","parent":null,"parent":"p"}})",
         "duplicate field `parent`"},
        {"SetAgentWork without work", R"({"SetAgentWork":{"channel":"c","msg":"m"}})",
         "missing field `work`"},
        {"first missing field in declaration order", R"({"SetCallState":{"user":"u"}})",
         "missing field `channel`"},
    });
}

TEST(model_ActionReading, VariantNamesAreExactAndListedInOrder) {
    const std::string names =
        "expected one of `SendMessage`, `EditMessage`, `DeleteMessage`, `AddReaction`, "
        "`RemoveReaction`, `PinMessage`, `CreateChannel`, `CreateCategory`, `RenameCategory`, "
        "`DeleteCategory`, `SetCategoryCollapsed`, `ReorderChannel`, `RenameChannel`, "
        "`DeleteChannel`, `ArchiveChannel`, `MarkRead`, `SetAgentWork`, `JoinCall`, `LeaveCall`, "
        "`SetCallState`, `SetScreenShare`, `SetCallTicket`";
    // A bare string is looked up as a name first: "JoinCall" is known and fails for lacking its
    // fields, "Nope" fails as unknown. An object must hold exactly one key, so both two and none
    // are length errors.
    expect_rows({
        {"unknown name", R"({"Frobnicate":{}})", "unknown variant `Frobnicate`, " + names},
        {"wrong case", R"({"joinCall":{"channel":"c","user":"u"}})",
         "unknown variant `joinCall`, " + names},
        {"bare name", R"("JoinCall")",
         "invalid type: unit variant, expected struct variant ChatAction::JoinCall"},
        {"bare unknown name", R"("Nope")", "unknown variant `Nope`, " + names},
        {"second key",
         R"({"JoinCall":{"channel":"c","user":"u"},"LeaveCall":{"channel":"c","user":"u"}})",
         "invalid length 2, expected map with a single key"},
        {"no key", "{}", "invalid length 0, expected map with a single key"},
        {"top-level array", R"([{"JoinCall":{"channel":"c","user":"u"}}])",
         "invalid type: sequence, expected enum ChatAction"},
        {"top-level null", "null", "invalid type: null, expected enum ChatAction"},
    });
    expect_rows({{"operation names", R"({"OpenThing":{}})",
                  "unknown variant `OpenThing`, expected one of `OpenWorkspace`, `OpenChannel`, "
                  "`OpenCategory`, `RevealMessage`, `OpenPerson`, `ImportAttachment`"}},
                true);
}

TEST(model_ActionReading, ValuesMustHaveTheFieldsType) {
    // Nothing is converted: 1 is no boolean and "1" is no integer. mentions may be missing but may
    // not be null. Channel kinds go by Text and Voice, so the lower-case spelling is refused. A
    // string in place of an attachment is taken for a variant name, which is why a.png is reported
    // as an unknown variant.
    expect_rows({
        {"variant value a string", R"({"JoinCall":"c"})",
         R"(invalid type: string "c", expected struct variant ChatAction::JoinCall)"},
        {"text as number", R"({"JoinCall":{"channel":5,"user":"u"}})",
         "invalid type: integer `5`, expected a string"},
        {"text as null", R"({"JoinCall":{"channel":null,"user":"u"}})",
         "invalid type: null, expected a string"},
        {"boolean as number", R"({"PinMessage":{"channel":"c","msg":"m","pinned":1}})",
         "invalid type: integer `1`, expected a boolean"},
        {"ts as string", R"({"EditMessage":{"channel":"c","id":"m","text":"t","ts":"1"}})",
         R"(invalid type: string "1", expected i64)"},
        {"mentions as null",
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","mentions":null}})",
         "invalid type: null, expected a sequence"},
        {"kind in document spelling",
         R"({"CreateChannel":{"workspace":"w","category":"","id":"c","name":"n","kind":"voice"}})",
         "unknown variant `voice`, expected `Text` or `Voice`"},
        {"attachment as string",
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","attachment":"a.png"}})",
         "unknown variant `a.png`, expected one of `Image`, `Video`, `File`"},
        {"work state as string",
         R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":"taken","since":1}}})",
         R"(invalid type: string "taken", expected internally tagged enum AgentWorkState)"},
    });
}

TEST(model_ActionReading, SignedIntegersAreWholeNumbersInRange) {
    // The count is pasted in as text, so rows can hold numbers beyond 64 bits and spellings such
    // as 1e2 that a C++ number would lose.
    auto mark = [](const std::string& count) {
        return R"({"MarkRead":{"channel":"c","user":"u","count":)" + count + "}}";
    };
    // The spelling decides, not the value: 1.0 and 1e2 are whole but are refused as floating
    // point. Integers outside -2^63 to 2^63-1 are refused with their digits quoted in full. In 01
    // the number ends after 0, so the 1 stands where a comma or brace is due.
    expect_rows({
        {"fraction", mark("1.0"), "invalid type: floating point `1.0`, expected i64"},
        {"exponent", mark("1e2"), "invalid type: floating point `1e2`, expected i64"},
        {"negative fraction", mark("-0.5"), "invalid type: floating point `-0.5`, expected i64"},
        {"largest", mark("9223372036854775807"), "ok"},
        {"smallest", mark("-9223372036854775808"), "ok"},
        {"one past largest", mark("9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"one past smallest", mark("-9223372036854775809"),
         "invalid value: integer `-9223372036854775809`, expected i64"},
        {"far too large", mark("100000000000000000000000"),
         "invalid value: integer `100000000000000000000000`, expected i64"},
        {"leading zero", mark("01"), "expected `,` or `}`"},
        {"negative zero", mark("-0"), "ok"},
    });
    const auto smallest = model::decode_chat_action(mark("-9223372036854775808"));
    ASSERT_TRUE(smallest.ok());
    // The smallest value has no positive counterpart in 64 bits, so a reader or writer that
    // handled the digits first and the sign afterwards could overflow on it.
    EXPECT_EQ(std::get<ChatAction::MarkRead>(smallest->value).count, INT64_MIN);
    EXPECT_EQ(model::encode_json(*smallest), mark("-9223372036854775808"));
}

TEST(model_ActionReading, NothingButWhitespaceMayFollowTheValue) {
    const std::string join = R"({"JoinCall":{"channel":"c","user":"u"}})";
    expect_rows({
        {"trailing whitespace", join + " \n\t\r", "ok"},
        {"trailing word", join + " x", "trailing characters"},
        {"second value", join + join, "trailing characters"},
        {"truncated", join.substr(0, join.size() - 1), "EOF while parsing an object"},
    });
}

TEST(model_ActionReading, TextsMustBeValidUtf8) {
    // The byte 0xff occurs nowhere in UTF-8, and 0xc3 needs a continuation byte but meets the
    // closing quote. The second row shows that a value is checked even if its key is skipped.
    expect_rows({
        {"invalid byte", "{\"JoinCall\":{\"channel\":\"c\xff\",\"user\":\"u\"}}",
         "invalid UTF-8 in string"},
        {"invalid byte in a skipped key",
         "{\"JoinCall\":{\"channel\":\"c\",\"user\":\"u\",\"x\":\"\xc3\"}}",
         "invalid UTF-8 in string"},
        {"lone surrogate escape", R"({"JoinCall":{"channel":"\ud800","user":"u"}})",
         "lone leading surrogate in hex escape"},
    });
    const auto escaped = model::decode_chat_action(
        R"({"AddReaction":{"channel":"caf\u00e9","msg":"m","emoji":"\ud83d\ude00","user":"\/u"}})");
    ASSERT_TRUE(escaped.ok()) << escaped.message();
    EXPECT_EQ(*escaped, (ChatAction{ChatAction::AddReaction{"café", "m", "😀", "/u"}}));
}

TEST(model_ActionWriting, InvalidUtf8IsReplacedAndControlCharactersEscaped) {
    // The name is split in two literals since a hex escape takes every hex digit that follows: in
    // one piece, \xffb would be a single escape. The bytes e2 82 start a three-byte character
    // whose last byte is missing.
    const ChatAction action{ChatAction::RenameChannel{"c\x01\x1f\x7f",
                                                      "a\xff"
                                                      "b\xe2\x82"}};
    const std::string json = model::encode_json(action);
    // JSON escapes control characters below 0x20, so 0x7f goes out raw. EF BF BD is U+FFFD in
    // UTF-8: one for the byte ff and one for the broken pair e2 82, not one per byte.
    EXPECT_EQ(json,
              "{\"RenameChannel\":{\"id\":\"c\\u0001\\u001f\x7f\",\"name\":\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"}}");
    // The written text is valid UTF-8 and decodes, but the name comes back changed. Writing text
    // with invalid bytes loses them for good.
    const auto decoded = model::decode_chat_action(json);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(std::get<ChatAction::RenameChannel>(decoded->value).name, "a\uFFFDb\uFFFD");
    // Debug text escapes 0x7f as well, unlike the JSON above.
    EXPECT_EQ(model::debug_text(action),
              "RenameChannel { id: \"c\\u{1}\\u{1f}\\u{7f}\", name: \"a\uFFFDb\uFFFD\" }");
}

TEST(model_ActionWriting, OperationsAndActionsNameTheirVariant) {
    EXPECT_EQ(model::variant_name(ChatAction{ChatAction::SetCallTicket{}}), "SetCallTicket");
    EXPECT_EQ(model::variant_name(ChatOperation{ChatOperation::ImportAttachment{}}),
              "ImportAttachment");
    EXPECT_EQ(model::CHAT_ACTION_KIND, "chat.action");
    EXPECT_EQ(model::CHAT_OPERATION_KIND, "chat.operation");
}

}  // namespace
