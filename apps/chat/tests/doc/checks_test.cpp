/*
 * Holds the check for a new message and the effect of applying it to the same verdict. A table of
 * candidate messages, many sitting just inside or just outside a limit, goes first through
 * check_new_message and then through apply on the same document, and the channel must grow by one
 * message exactly when the check accepts. A second test pins the character and UTF-8 helpers on
 * short strings. Documents are built with the shared fixture helpers and are not reused between
 * rows.
 */
#include "doc/checks.hpp"
#include "doc/readers.hpp"
#include "fixture.hpp"

namespace doc {
namespace {

using namespace doc::testing;
using model::Attachment;

// A well-formed blob id of 64 hex digits, so that an attachment row using it can be refused only
// for some other field.
const std::string kBlob(64, 'a');

TEST(doc_Checks, NewMessageBoundaries) {
    struct Row {
        const char* name;
        ChatAction::SendMessage action;
        bool accepted;
    };
    // Starts from a message that would be accepted and applies one change, so a refusal can only
    // come from that change.
    auto with = [](auto change) {
        auto a = send("c", "m_new");
        change(a);
        return a;
    };
    auto attach = [&](Attachment attachment) {
        return with([&](auto& a) { a.attachment = attachment; });
    };
    // Limits come as neighbours: 33,554,432 bytes is 32 * 1024 * 1024 and passes, one byte more
    // fails; a side of 16,384 passes and 16,385 fails. Videos may leave both sides at 0 but images
    // may not. A parent that is not found in the channel is no reason to refuse, while a parent
    // that is itself a reply is.
    const std::vector<Row> rows = {
        {"plain", send("c", "m_new"), true},
        {"missing channel", send("c_x", "m_new"), false},
        {"id of 128 bytes", send("c", std::string(128, 'a')), true},
        {"id of 129 bytes", send("c", std::string(129, 'a')), false},
        {"id of letters digits _ -", send("c", "Az09_-"), true},
        {"id with a dot", send("c", "m.1"), false},
        {"id with a space", send("c", "m 1"), false},
        {"empty id", send("c", ""), false},
        {"id used in another channel", send("c", "m_other"), false},
        {"text of 65,536 bytes", send("c", "m_new", std::string(65'536, 'x')), true},
        {"text of 65,537 bytes", send("c", "m_new", std::string(65'537, 'x')), false},
        {"text that is not UTF-8", send("c", "m_new", "bad \xC3\x28"), false},
        {"overlong UTF-8", send("c", "m_new", "\xC0\xAF"), false},
        {"truncated UTF-8 at the end", send("c", "m_new", "caf\xC3"), false},
        {"author that is not UTF-8", with([](auto& a) { a.author = "\xFF"; }), false},
        {"empty text with an attachment", attach(Attachment{Attachment::File{"a.md", kBlob, 1}}),
         true},
        {"image 16384 x 1", attach(Attachment{Attachment::Image{"a.png", kBlob, 16'384, 1}}), true},
        {"image 0 x 10", attach(Attachment{Attachment::Image{"a.png", kBlob, 0, 10}}), false},
        {"image 16385 x 10", attach(Attachment{Attachment::Image{"a.png", kBlob, 16'385, 10}}),
         false},
        {"video 0 x 0 size 1", attach(Attachment{Attachment::Video{"a.webm", kBlob, 0, 0, 1}}),
         true},
        {"video size 0", attach(Attachment{Attachment::Video{"a.webm", kBlob, 0, 0, 0}}), false},
        {"video 16385 wide", attach(Attachment{Attachment::Video{"a.webm", kBlob, 16'385, 0, 1}}),
         false},
        {"file size 0", attach(Attachment{Attachment::File{"a.md", kBlob, 0}}), false},
        {"file of 32 MiB", attach(Attachment{Attachment::File{"a.md", kBlob, 33'554'432}}), true},
        {"file of 32 MiB + 1", attach(Attachment{Attachment::File{"a.md", kBlob, 33'554'433}}),
         false},
        {"name of 255 bytes", attach(Attachment{Attachment::File{std::string(255, 'n'), kBlob, 1}}),
         true},
        {"name of 256 bytes", attach(Attachment{Attachment::File{std::string(256, 'n'), kBlob, 1}}),
         false},
        {"empty name", attach(Attachment{Attachment::File{"", kBlob, 1}}), false},
        {"name with a tab", attach(Attachment{Attachment::File{"a\tb", kBlob, 1}}), false},
        {"name with DEL", attach(Attachment{Attachment::File{"a\x7F", kBlob, 1}}), false},
        {"name with U+0085", attach(Attachment{Attachment::File{"a\xC2\x85", kBlob, 1}}), false},
        {"name with other letters", attach(Attachment{Attachment::File{"résumé ✓.md", kBlob, 1}}),
         true},
        {"blob of 64 upper-case digits",
         attach(Attachment{Attachment::File{"a", std::string(64, 'F'), 1}}), true},
        {"blob of 63 digits", attach(Attachment{Attachment::File{"a", std::string(63, 'a'), 1}}),
         false},
        {"blob with a g", attach(Attachment{Attachment::File{"a", std::string(63, 'a') + "g", 1}}),
         false},
        {"reply to a top-level message", send("c", "m_new", "r", "m_top"), true},
        {"reply to a reply", send("c", "m_new", "r", "m_reply"), false},
        {"reply to an unknown message", send("c", "m_new", "r", "m_nowhere"), true},
        {"reply naming a message of another channel", send("c", "m_new", "r", "m_other"), true},
        {"empty parent is top-level", send("c", "m_new", "t", ""), true},
    };
    // Accepted rows write to the document, so a fresh one is built for each row; otherwise the id
    // m_new would already be taken by an earlier row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        crdt::Document d;
        text_channel(d, "c");
        text_channel(d, "c_2");
        // These three messages are what the last rows refer to: a top-level parent, a reply that
        // may not be replied to, and an id that is taken in another channel.
        run(d, send("c", "m_top"));
        run(d, send("c", "m_reply", "r", "m_top"));
        run(d, send("c_2", "m_other"));
        const auto& a = row.action;
        // The check must run before the action is applied, because afterwards the message's own id
        // would count as a duplicate.
        EXPECT_EQ(check_new_message(d, a.channel, a.id, a.author, a.text, a.parent, a.attachment),
                  row.accepted);
        // Two messages are in "c" here, so an accepted row ends at 3 and a refused one stays at 2.
        // A refused send still returns ok from apply, which run asserts; the size is what tells
        // the two apart.
        std::size_t before = read_messages(d, "c").size();
        run(d, a);
        EXPECT_EQ(read_messages(d, "c").size(), before + (row.accepted ? 1 : 0));
    }
}

// The has_ helpers return true when they find a character outside their class. Continuation
// strings allow '.' and ':' on top of the id characters, so "ws_home-1.a:b" passes there although
// "m.1" is refused as a message id.
TEST(doc_Checks, CharacterClasses) {
    EXPECT_FALSE(has_invalid_id_char("abc_XYZ-019"));
    EXPECT_TRUE(has_invalid_id_char("a/b"));
    EXPECT_FALSE(has_non_hex_digit("09afAF"));
    EXPECT_TRUE(has_non_hex_digit("0x"));
    EXPECT_TRUE(is_blob_id(std::string(64, '0')));
    EXPECT_FALSE(has_invalid_continuation_char("ws_home-1.a:b"));
    EXPECT_TRUE(has_invalid_continuation_char("ws home"));
    EXPECT_TRUE(has_invalid_continuation_char("wsé"));
    // A complete four-byte sequence. The two below are well formed bit by bit but decode to U+D800
    // and U+110000, which UTF-8 does not permit.
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x91\x8D"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

}  // namespace
}  // namespace doc
