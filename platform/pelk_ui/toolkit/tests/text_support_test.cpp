// Rich text, localisation and byte formatting.

#include <gtest/gtest.h>

#include "pelk_ui/format.hpp"
#include "pelk_ui/i18n.hpp"
#include "pelk_ui/richtext.hpp"
#include "pelk_ui/surface.hpp"

using namespace pelk_ui;

namespace {

// Four spans are shaped into one layout. Only the span with a background yields a badge, and the
// spans' text is joined in order.
TEST(toolkit_RichText, SpansShapeAsOneParagraphWithBadges) {
    text_render::TextRenderer renderer;
    using richtext::RichSpan;
    RichSpan mention = RichSpan::plain("@Ada");
    mention.style = richtext::kEmphasis;
    mention.color = richtext::Rgb{240, 120, 80};
    mention.background = richtext::Rgb{60, 40, 30};
    // The empty last span checks that a span without text adds nothing to the paragraph.
    std::vector<RichSpan> spans = {RichSpan::plain("Hi "), mention,
                                   RichSpan::plain(" how are you?"), RichSpan::plain("")};
    auto layout = richtext::RichTextLayout::shape(renderer, spans, 15, 400, 25.0 / 28);
    EXPECT_EQ(layout.shaped()->text(), "Hi @Ada how are you?");
    // ASSERT stops the test here, since the next line indexes the first badge.
    ASSERT_EQ(layout.badges().size(), 1u);
    Rect badge = layout.badges()[0].rect;
    double plain_width = renderer.measure("Hi ", 15).width;
    // The badge starts about 2 px before its text, which begins where "Hi " ends. The tolerance of
    // 1 px leaves room for rounding and shaping differences.
    EXPECT_NEAR(badge.x0, plain_width - 2, 1.0);
    EXPECT_LT(badge.height(), layout.size().height);
    // Emphasis widens the span compared with the plain text.
    auto plain = richtext::RichTextLayout::shape(
        renderer, {RichSpan::plain("Hi @Ada how are you?")}, 15, 400, 1);
    EXPECT_GT(layout.size().width, plain.size().width);
    // The same spans give the same cached layout.
    auto again = richtext::RichTextLayout::shape(renderer, spans, 15, 400, 25.0 / 28);
    // Comparing pointers shows that the shaped text is shared; an equal but newly shaped copy
    // would fail.
    EXPECT_EQ(again.shaped().get(), layout.shaped().get());
    // Drawing paints the badge first, then the text.
    surface::RecordingScene scene;
    renderer.draw_rich(scene, Affine::identity(), layout, Color{1, 1, 1, 1});
    ASSERT_EQ(scene.ops().size(), 2u);
    // The order matters: a badge painted after the text would cover it.
    EXPECT_TRUE(std::holds_alternative<surface::op::FillRoundedRect>(scene.ops()[0]));
    EXPECT_TRUE(std::holds_alternative<surface::op::DrawText>(scene.ops()[1]));
    // Narrow widths wrap.
    auto narrow = richtext::RichTextLayout::shape(renderer, spans, 15, 60, 1);
    EXPECT_GT(narrow.shaped()->line_count(), 1);
}

// The chat's own catalogue: 726 bytes of FTL for en-US.
constexpr std::string_view kChatFtl =
    "# Pelk Chat: user-facing strings shown by the chat views.\n"
    "\n"
    "## Mention picker: marker beside a participant who is an agent\n"
    "chat-mention-agent-tag = agent\n"
    "\n"
    "## Sidebar identity bar: status line under your own name\n"
    "chat-identity-available = Available\n"
    "chat-identity-in-voice = In voice\n"
    "\n"
    "## Sidebar: chip under the workspace title that adds a category\n"
    "chat-sidebar-add-category = ＋ Category\n"
    "\n"
    "## Expanded call overlay: control buttons\n"
    "chat-call-mute = Mute\n"
    "chat-call-unmute = Unmute\n"
    "chat-call-deafen = Deafen\n"
    "chat-call-undeafen = Undeafen\n"
    "chat-call-audio-only = Audio only\n"
    "chat-call-collapse = Collapse\n"
    "chat-call-leave = Leave\n"
    "\n"
    "## Translators: the seven call controls share one bar, so keep their labels short; keep the "
    "wide plus.\n";

constexpr i18n::EmbeddedResource kChatResources[] = {{"en-US", kChatFtl}};
// The last value is the probe key, which the test below expects to find in the catalogue.
constexpr i18n::EmbeddedCatalog kChatCatalog{"en-US", kChatResources, "chat-mention-agent-tag"};

TEST(toolkit_I18n, EmbeddedCatalogAnswersEveryKey) {
    // Counts bytes, not characters, and the wide plus takes three. Any edit to the strings or
    // their comments that changes the length must update this number too.
    EXPECT_EQ(kChatFtl.size(), 726u);
    struct Row {
        const char* key;
        const char* text;
    };
    // The last row has no entry in the catalogue: an unknown key comes back as its own text.
    for (Row row :
         {Row{"chat-mention-agent-tag", "agent"}, Row{"chat-identity-available", "Available"},
          Row{"chat-identity-in-voice", "In voice"},
          Row{"chat-sidebar-add-category", "＋ Category"}, Row{"chat-call-mute", "Mute"},
          Row{"chat-call-unmute", "Unmute"}, Row{"chat-call-deafen", "Deafen"},
          Row{"chat-call-undeafen", "Undeafen"}, Row{"chat-call-audio-only", "Audio only"},
          Row{"chat-call-collapse", "Collapse"}, Row{"chat-call-leave", "Leave"},
          Row{"no-such-key", "no-such-key"}}) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(kChatCatalog.t(row.key), row.text);
    }
    EXPECT_TRUE(kChatCatalog.has(kChatCatalog.probe_key));
    // t() answers even for a missing key, so has() is the way to tell whether a key exists.
    EXPECT_FALSE(kChatCatalog.has("no-such-key"));
}

// The locale is shared through static calls on I18nManager, so one catalogue object changes its
// answers when the locale does.
TEST(toolkit_I18n, FtlSubsetAndLocaleFallback) {
    // Covers three parsing cases: an indented line continues the value above it, a line starting
    // with # is skipped, and a key containing a space is rejected.
    constexpr std::string_view en =
        "greeting = Hello\n  and welcome\n# comment = no\nbad key = x\nfarewell = Bye\n";
    constexpr std::string_view de = "greeting = Hallo\n";
    const i18n::EmbeddedResource resources[] = {{"en-US", en}, {"de-DE", de}};
    i18n::EmbeddedCatalog catalog{"en-US", resources, "greeting"};
    // The continuation keeps its line break but loses its indentation.
    EXPECT_EQ(catalog.t("greeting"), "Hello\nand welcome");
    EXPECT_EQ(catalog.t("comment"), "comment");
    EXPECT_EQ(catalog.t("bad key"), "bad key");
    auto before = i18n::I18nManager::revision();
    i18n::I18nManager::set_locale("de-DE");
    // The revision changes with the locale, so code that keeps translated text can compare
    // revisions to know when to look it up again.
    EXPECT_NE(i18n::I18nManager::revision(), before);
    EXPECT_EQ(catalog.t("greeting"), "Hallo");
    EXPECT_EQ(catalog.t("farewell"), "Bye");  // falls back to the default locale
    auto after = i18n::I18nManager::revision();
    i18n::I18nManager::set_locale("de-DE");
    EXPECT_EQ(i18n::I18nManager::revision(), after);  // no change, no new revision
    // Puts the shared locale back, so that tests running later in this process do not get German
    // text.
    i18n::I18nManager::set_locale("en-US");
}

TEST(toolkit_Format, BytesTable) {
    struct Row {
        std::uint64_t count;
        const char* text;
    };
    // The unit is chosen after rounding. 10239 bytes are 9.999 KB, which rounds to 10 and so drops
    // the decimal. 1048575 bytes are 1023.999 KB, which would round to 1024 KB, so the result
    // moves up to "1.0 MB". TB is the largest unit shown: the biggest 64-bit count, just under
    // 2^64, divided by 2^40 gives 16777216.
    for (Row row : {Row{0, "0 B"}, Row{1, "1 B"}, Row{1023, "1023 B"}, Row{1024, "1.0 KB"},
                    Row{1536, "1.5 KB"}, Row{10 * 1024 - 1, "10 KB"}, Row{10240, "10 KB"},
                    Row{1024 * 1024 - 1, "1.0 MB"}, Row{5 * 1024 * 1024, "5.0 MB"},
                    Row{33554432, "32 MB"}, Row{1073741824, "1.0 GB"}, Row{~0ull, "16777216 TB"}}) {
        SCOPED_TRACE(row.count);
        EXPECT_EQ(format::bytes(row.count), row.text);
    }
}

}  // namespace
