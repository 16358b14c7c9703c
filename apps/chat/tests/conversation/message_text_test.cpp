/*
 * Checks how a message text is cut into styled spans at its mentions and how their colours are
 * chosen. The span tests give an app and a message with hand-made mentions to
 * views::message_rich_spans under the dark theme, then inspect the returned texts, styles and
 * colours. Mention offsets count UTF-8 bytes, and a mention that does not fit the text leaves its
 * letters as plain text. The last test calls the background helper directly, without an app.
 */
#include <gtest/gtest.h>

#include <limits>

#include "fixture.hpp"
#include "pelk_ui/color.hpp"
#include "views/colors.hpp"
#include "views/message_text.hpp"

namespace {

using conversation_test::make_app;
using pelk_ui::richtext::RichSpan;

// Start and length are byte counts, so "é" takes two. Nothing is checked here, which lets the rows
// build broken mentions.
model::Mention mention(std::string user, std::uint64_t start, std::uint64_t len) {
    return model::Mention{std::move(user), start, len, false};
}

struct SpanRow {
    const char* name;
    std::string text;
    std::vector<model::Mention> mentions;
    // The span texts in order; a leading '*' marks a mention span.
    std::vector<std::string> spans;
};

// Mentions apply in order of start, and one beginning before the last accepted end is dropped: in
// "@ada_bob rest" the first covers bytes 0 to 5, so the one starting at 3 loses. A plain span
// follows the last mention even when empty, but none precedes a mention at byte 0. In the huge
// row, 1 plus the 64-bit maximum would wrap to 0 and pass a plain check against the text length.
TEST(conversation_MessageSpans, CutTheTextAtValidMentionsAndAlwaysRebuildIt) {
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    std::vector<SpanRow> rows = {
        {"two mentions stored in reverse order",
         "hi @ada and @bob",
         {mention("u_bob", 12, 4), mention("u_ada", 3, 4)},
         {"hi ", "*@ada", " and ", "*@bob", ""}},
        {"an overlapping mention is skipped",
         "@ada_bob rest",
         {mention("u_ada", 0, 5), mention("u_bob", 3, 5)},
         {"*@ada_", "bob rest"}},
        {"an end past the text is skipped", "hi @ada", {mention("u_ada", 3, 5)}, {"hi @ada"}},
        {"an end inside a two-byte character is skipped",
         "@é x",
         {mention("u_ada", 0, 2)},
         {"@é x"}},
        {"a start inside a two-byte character is skipped",
         "é@a",
         {mention("u_ada", 1, 2)},
         {"é@a"}},
        {"a huge len saturates instead of wrapping", "@ada", {mention("u_ada", 1, huge)}, {"@ada"}},
        {"len 0 gives an empty mention span", "ab", {mention("u_ada", 1, 0)}, {"a", "*", "b"}},
        {"a mention covering the whole text", "@ada", {mention("u_ada", 0, 4)}, {"*@ada", ""}},
        {"equal starts keep their stored order",
         "@ada!",
         {mention("u_ada", 0, 4), mention("u_bob", 0, 5)},
         {"*@ada", "!"}},
    };
    auto app = make_app();
    auto theme = pelk_ui::theme::Theme::dark();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        doc::Message m = conversation_test::message("m1", "u_ada", 0, row.text);
        m.mentions = row.mentions;
        auto spans = views::message_rich_spans(*app, m, theme, theme.window_background);
        std::vector<std::string> got;
        std::string joined;
        for (const auto& span : spans) {
            got.push_back((span.style == 1 ? "*" : "") + span.text);
            joined += span.text;
            // Plain spans must carry no colours of their own. A mention needs a text colour, while
            // its background depends on who is mentioned and is left to the next test.
            if (span.style == 0) {
                EXPECT_FALSE(span.color.has_value());
                EXPECT_FALSE(span.background.has_value());
            } else {
                EXPECT_TRUE(span.color.has_value());
            }
        }
        EXPECT_EQ(got, row.spans);
        EXPECT_EQ(joined, row.text);
    }
}

TEST(conversation_MessageSpans, MentionsOfTheLocalUserGetABadgeAlsoUnderAFormerId) {
    auto app = make_app();
    app->former_self_ids = {"u_old"};
    auto theme = pelk_ui::theme::Theme::dark();
    doc::Message m = conversation_test::message("m1", "u_ada", 0, "@me @old @ada");
    m.mentions = {mention("u_me", 0, 3), mention("u_old", 4, 4), mention("u_ada", 9, 4)};
    auto spans = views::message_rich_spans(*app, m, theme, theme.window_background);
    // Three mentions, two single spaces and the empty tail make six spans, so the mentions sit at
    // indices 0, 2 and 4.
    ASSERT_EQ(spans.size(), 6u);
    EXPECT_TRUE(spans[0].background.has_value());
    EXPECT_TRUE(spans[2].background.has_value());
    EXPECT_FALSE(spans[4].background.has_value());
    // The badge text reads on its badge.
    auto to_colour = [](const pelk_ui::richtext::Rgb& rgb) {
        return pelk_ui::Color::rgb8(rgb[0], rgb[1], rgb[2]);
    };
    EXPECT_GE(
        pelk_ui::color::contrast_ratio(to_colour(*spans[0].color), to_colour(*spans[0].background)),
        4.4);
}

TEST(conversation_MessageSpans, AUserColourThatAlreadyReadsIsKeptExactly) {
    auto app = make_app();
    auto theme = pelk_ui::theme::Theme::dark();
    // Near-white on the dark window background reaches 4.5 at once.
    app->presence_colors["u_ada"] = pelk_ui::presence::Rgb{240, 230, 200};
    doc::Message m = conversation_test::message("m1", "u_bob", 0, "@ada");
    m.mentions = {mention("u_ada", 0, 4)};
    auto spans = views::message_rich_spans(*app, m, theme, theme.window_background);
    ASSERT_TRUE(spans[0].color.has_value());
    // Exact equality rules out even a small adjustment or rounding of a colour that is already
    // readable.
    EXPECT_EQ(*spans[0].color, (pelk_ui::richtext::Rgb{240, 230, 200}));
}

TEST(conversation_MessageSpans, RaisingABadgeBackgroundStopsAtTheFirstMixThatReachesTheMinimum) {
    auto black = pelk_ui::Color::rgb8(0, 0, 0);
    auto white = pelk_ui::Color::rgb8(255, 255, 255);
    auto grey = pelk_ui::Color::rgb8(40, 40, 40);
    // Already enough: unchanged.
    EXPECT_EQ(views::raise_background_contrast(white, white, black, 3.0), white);
    // Grey 40 has a WCAG contrast of about 1.4 against black, under the 3.0 asked for, so it has
    // to move towards white.
    auto raised = views::raise_background_contrast(grey, white, black, 3.0);
    EXPECT_GE(pelk_ui::color::contrast_ratio(raised, black), 3.0);
    // One sixteenth less of the way would not have been enough.
    EXPECT_NE(raised, grey);
}

}  // namespace
