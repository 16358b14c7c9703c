// The strict JSON layer under all records: syntax, escapes, UTF-8, nesting, and that no byte
// string can make a reader crash, throw or return half a record.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/agent_work.hpp"
#include "model/chat_action.hpp"
#include "model/chat_call_continuation.hpp"
#include "model/chat_operation.hpp"
#include "model/json/value.hpp"
#include "model/mention.hpp"
#include "reader_error.hpp"

namespace {

using model_test::error_text;

TEST(model_StrictJson, SyntaxErrors) {
    // Input that stops inside a word differs from input that goes wrong in it: "tru" could still
    // become true and reports the end of input, while "nul1" has a wrong fourth character and
    // gives "expected ident". The row with an embedded NUL passes its length, 5, because a
    // std::string built from the bare literal would stop at the NUL.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "EOF while parsing a value"},
        {"  ", "EOF while parsing a value"},
        {"{", "EOF while parsing an object"},
        {"[1,", "EOF while parsing a value"},
        {"[1 2]", "expected `,` or `]`"},
        {"[1,]", "trailing comma"},
        {R"({"a":1,})", "trailing comma"},
        {"{'a':1}", "key must be a string"},
        {R"({"a" 1})", "expected `:`"},
        {"tru", "EOF while parsing a value"},
        {"nul1", "expected ident"},
        {"1.", "invalid number"},
        {"-", "EOF while parsing a value"},
        {"-a", "invalid number"},
        {"1e", "invalid number"},
        {R"("\x")", "invalid escape"},
        {R"("\u12g4")", "invalid escape"},
        {R"("abc)", "EOF while parsing a string"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string"},
        {std::string("\"a\0b\"", 5),
         "control character (\\u0000-\\u001F) found while parsing a string"},
        {R"("\ude00")", "lone trailing surrogate in hex escape"},
        {R"("\ud83dx")", "lone leading surrogate in hex escape"},
        {R"("\ud83d\u0041")", "lone leading surrogate in hex escape"},
        {"\xef\xbb\xbf{}", "expected value"},
        {"1 2", "trailing characters"},
    };
    for (const auto& [text, error] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error_text(model::json::parse(text)), error);
    }
}

TEST(model_StrictJson, ErrorsNameLineAndColumn) {
    const auto result = model::decode_chat_action("{\"JoinCall\":\n  {\"channel\":\"c\"}}");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "missing field `user` at line 2 column 17");
}

TEST(model_StrictJson, EachValueKnowsItsBytesInTheInput) {
    // The space in front and the tab at the end belong to no value, so the root's range must leave
    // both out, while whitespace inside the object stays in.
    const std::string input = " {\"a\" : [1, {\"b\":\"x\"}] ,\"c\":-2.5e1 }\t";
    auto root = model::json::parse(input);
    ASSERT_TRUE(root.ok());
    // source_begin and source_end are byte offsets with the end exclusive, so their difference is
    // the length to cut.
    auto text = [&](const model::json::Value& value) {
        return input.substr(value.source_begin, value.source_end - value.source_begin);
    };
    EXPECT_EQ(text(*root), "{\"a\" : [1, {\"b\":\"x\"}] ,\"c\":-2.5e1 }");
    // The size is asserted first because the lines below index both members.
    ASSERT_EQ(root->members.size(), 2u);
    EXPECT_EQ(text(root->members[0].value), "[1, {\"b\":\"x\"}]");
    // Nested values carry offsets into the whole input and not into their parent, and a string's
    // range takes in its quotes.
    EXPECT_EQ(text(root->members[0].value.items[1].members[0].value), "\"x\"");
    EXPECT_EQ(text(root->members[1].value), "-2.5e1");
}

TEST(model_StrictJson, Utf8IsCheckedStrictly) {
    // EF BF BD is the replacement character itself and is legal input. Among the refused rows, ED
    // A0 80 would decode to U+D800, and F4 90 80 80 to U+110000, one past the last code point.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"\"\xc3\xa9\"", true},
        {"\"\xf0\x9f\x98\x80\"", true},
        {"\"\xef\xbf\xbd\"", true},
        {"\"\xc0\x80\"", false},          // overlong NUL
        {"\"\xe0\x80\xaf\"", false},      // overlong slash
        {"\"\xed\xa0\x80\"", false},      // surrogate
        {"\"\xf4\x90\x80\x80\"", false},  // past U+10FFFF
        {"\"\xf5\x80\x80\x80\"", false},
        {"\"\xe2\x82\"", false},  // truncated
        {"\"\x80\"", false},
    };
    for (const auto& [text, valid] : rows) {
        // Printed through PrintToString because some rows are not valid UTF-8 and would garble the
        // trace.
        SCOPED_TRACE(testing::PrintToString(text));
        const auto parsed = model::json::parse(text);
        EXPECT_EQ(parsed.ok(), valid);
        if (!valid) {
            EXPECT_EQ(error_text(parsed), "invalid UTF-8 in string");
        }
    }
}

TEST(model_StrictJson, NestingIsBoundedWithoutCrashing) {
    // The arrays sit under x, a key that JoinCall does not have. Depth 100 must decode, which also
    // shows that unknown keys are skipped, yet what they hold still counts towards the nesting
    // limit, as depth 200 shows.
    auto nested = [](std::size_t depth) {
        return R"({"JoinCall":{"channel":"c","user":"u","x":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}}";
    };
    EXPECT_TRUE(model::decode_chat_action(nested(100)).ok());
    EXPECT_EQ(error_text(model::decode_chat_action(nested(200))), "recursion limit exceeded");
    // The limit has to stop the parser long before the input ends. Without it, a recursive parser
    // would use up the stack on a million open brackets.
    EXPECT_EQ(error_text(model::json::parse(std::string(1000000, '['))),
              "recursion limit exceeded");
    // Braces never get deep: the second one stands where a key must be, so the parser stops at
    // once with a different error.
    EXPECT_EQ(error_text(model::json::parse(std::string(1000000, '{'))), "key must be a string");
}

TEST(model_StrictJson, WriterEscapesOnlyWhatJsonNeeds) {
    // One string with a character from each escaping class. The two writers differ on it: JSON
    // must escape the quote, the backslash and bytes below 0x20, so 0x7F and U+0085 go out raw and
    // the slash stays plain.
    const model::Mention mention{"q\"b\\s/\b\f\n\r\t\x01\x7f\xc2\x85é", 0, 0, false};
    EXPECT_EQ(model::encode_json(mention),
              "{\"user\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\x7f\xc2\x85\xc3\xa9\",\"start\":0,"
              "\"len\":0,\"is_agent\":false}");
    EXPECT_EQ(model::debug_text(mention),
              "Mention { user: \"q\\\"b\\\\s/\\u{8}\\u{c}\\n\\r\\t\\u{1}\\u{7f}\\u{85}\xc3\xa9\", "
              "start: 0, len: 0, is_agent: false }");
}

TEST(model_StrictJson, WriterReplacesEachBadSequenceOnce) {
    // A cut-off but so far valid sequence counts as one fault: E2 82 gives one replacement
    // character. ED may not be followed by A0, so in ED A0 80 each byte is replaced by itself,
    // giving three. The first literal is split because "\xffb" would be read as a single hex
    // escape.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a\xff"
         "b",
         "a\uFFFDb"},
        {"\xe2\x82", "\uFFFD"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xf0\x9f\x98", "\uFFFD"},
        {"\xc3", "\uFFFD"},
    };
    for (const auto& [text, replaced] : rows) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string json = model::encode_json(model::Mention{text, 0, 0, false});
        // Reading back proves the writer's output is valid UTF-8, since the strict reader refuses
        // any bad byte that got through.
        const auto decoded = model::decode_mention(json);
        ASSERT_TRUE(decoded.ok()) << decoded.message();
        EXPECT_EQ(decoded->user, replaced);
    }
}

// A deterministic stand-in for the fuzzers: byte flips, cuts and splices of valid records.
TEST(model_StrictJson, MangledRecordsGiveARecordOrAnError) {
    // Between them the seeds cover named and array forms, an action, an operation and a call
    // continuation. Each mangled text goes to all four readers below, whichever seed it came from.
    const std::vector<std::string> seeds = {
        R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":1,"text":"t","parent":null,"attachment":{"Video":{"name":"v","blob":"b","w":1,"h":2,"size":3}},"mentions":[{"user":"u","start":0,"len":2,"is_agent":true}],"reference":{"kind":"k","id":"i","label":"l","span":{"start":0,"end":1,"unit":"Chars"}}}})",
        R"({"SetAgentWork":["c","m",{"state":{"state":"doing","did":"d","about":"a"},"since":-1,"reasoning":{"route":"model","why":"w"},"trace":[{"id":"s","sequence":2,"resource":"r","label":"l","outcome":{"outcome":"refused","why":"x"}}]},"hi"]})",
        R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m","parent":"p"}})",
        R"({"workspace_id":"w","channel_id":"c","media":[true,false,true,false],"controls":{"microphone_muted":true,"camera_muted":false,"screen_share_paused":true,"share_audio_muted":false}})",
    };
    // A fixed start makes each run produce the same texts, so a failure can be repeated. It must
    // not be zero, because shifts and xors of zero stay zero.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seeds[next() % seeds.size()];
        const int edits = 1 + static_cast<int>(next() % 3);
        // An earlier edit can empty the text, and the remainder by its size would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = next() % text.size();
            switch (next() % 4) {
                case 0:
                    text[at] = static_cast<char>(next());
                    break;
                case 1:
                    // Takes out 1 to 8 bytes; erase stops at the end of the text if fewer are
                    // left.
                    text.erase(at, 1 + next() % 8);
                    break;
                case 2:
                    // Splices in the first 0 to 39 bytes of a random seed, which can open objects
                    // that are never closed.
                    text.insert(at, seeds[next() % seeds.size()].substr(0, next() % 40));
                    break;
                default:
                    text.resize(at);
                    break;
            }
        }
        SCOPED_TRACE(text);
        const auto action = model::decode_chat_action(text);
        if (action.ok()) {
            ++decoded;
            // A mangled text that still decodes must survive a write and a read unchanged. Records
            // are compared and not bytes, since the text may use the array form or hold unknown
            // keys.
            EXPECT_EQ(*model::decode_chat_action(model::encode_json(*action)), *action);
        }
        const auto operation = model::decode_chat_operation(text);
        if (operation.ok()) {
            EXPECT_EQ(*model::decode_chat_operation(model::encode_json(*operation)), *operation);
        }
        const auto continuation = model::decode_chat_call_continuation(text);
        if (continuation.ok()) {
            EXPECT_EQ(*model::decode_chat_call_continuation(model::encode_json(*continuation)),
                      *continuation);
        }
        const auto work = model::decode_agent_work(text);
        if (work.ok()) {
            EXPECT_EQ(*model::decode_agent_work(model::encode_json(*work)), *work);
        }
    }
    // Keeps the loop from passing emptily: if each text were refused, the round trips for actions
    // would never have run.
    EXPECT_GT(decoded, 0);
}

}  // namespace
