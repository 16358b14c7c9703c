/*
 * Draws the chat's message column into a recorded scene and checks the texts, shapes, hit regions
 * and scroll state that result. The fixture's draw gives the scroll position it gets back to the
 * app, so each draw starts from what the one before left, and the order of draws within a test
 * matters. The scroll is counted upwards from the newest message: 0 is the bottom, and larger
 * values show older rows. Setting last_reload marks the message list as current and lets measured
 * rows be kept between draws, while resetting conversation_cache forces a full layout. Later tests
 * use both to compare cached, culled and fresh results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <cmath>

#include "fixture.hpp"
#include "views/conversation.hpp"
#include "views/metrics.hpp"
#include "views/time_labels.hpp"

namespace {

using conversation_test::Frame;
using conversation_test::make_app;
using conversation_test::message;
using conversation_test::reply;
using conversation_test::with;
namespace target = app::target;
namespace op = pelk_ui::surface::op;

// Where a text was drawn: the top of the first draw of exactly that text.
std::optional<double> text_top(const Frame& frame, std::string_view text) {
    for (const auto& drawn : frame.scene.ops()) {
        if (const auto* t = std::get_if<op::DrawText>(&drawn); t && t->text == text) {
            // The origin goes through the drawing's transform, so the result is in the window's
            // coordinates and can be compared with the column's edges.
            return t->transform.apply(t->origin).y;
        }
    }
    return std::nullopt;
}

// Messages from alternating authors, each its own group, with texts "text 0", "text 1", ...
std::vector<doc::Message> many(int count, std::int64_t first_ts = 1782400000) {
    std::vector<doc::Message> out;
    for (int i = 0; i < count; ++i) {
        // Even numbers are Bob's and odd ones Ada's, so the oldest message, "text 0", stands under
        // a "Bob" header. The times rise by 1000 seconds per message, which keeps the list in
        // order.
        out.push_back(message("m" + std::to_string(i), i % 2 ? "u_ada" : "u_bob",
                              first_ts + 1000 * i, "text " + std::to_string(i)));
    }
    return out;
}

struct conversation_Column : ::testing::Test {
    std::unique_ptr<app::ChatApp> app = make_app();
    Frame frame;
    // The frame is cleared first, so checks see the last draw alone. When the view returns no
    // scroll result, the app's scroll state is left untouched.
    void draw(views::RowCulling culling = views::RowCulling::Viewport) {
        frame.clear();
        auto canvas = frame.canvas();
        views::ConversationTools tools{app->conversation_cache, app->edit_input};
        if (auto found = views::draw_conversation(*app, tools, canvas, culling)) {
            app->apply_conversation_scroll(*found);
        }
    }
    // The column begins 60 units below the app's top edge, scaled with the theme. Together with
    // bottom() this gives the visible height that centring and clamping are checked against.
    double top() const { return app->app_rect.y0 + 60 * frame.theme.scale; }
    double bottom() const { return app->composer_rect().y0 - 6; }
};

// The three rows come to 59, 153 and 72. A row that opens a group counts its first value of 20,
// while the other two start with a gap of 3 and leave that 20 out.
TEST(conversation_Rows, RowHeightAddsItsPartsByKindOfRow) {
    views::RowParams first{20, 19, 0, 0, 0, 0, 0, true, false};
    EXPECT_DOUBLE_EQ(views::message_row_height(first), 20 + 14 + 19 + 2 + 4);
    views::RowParams follow{20, 0, 50, 32, 18, 46, 0, false, false};
    EXPECT_DOUBLE_EQ(views::message_row_height(follow), 3 + 50 + 32 + 18 + 46 + 4);
    views::RowParams edited{20, 19, 0, 0, 0, 0, 30, false, true};
    EXPECT_DOUBLE_EQ(views::message_row_height(edited), 3 + 19 + 16 + 30 + 4);
    std::vector<views::RowParams> rows = {first, follow, edited};
    // An offset is the sum of the rows before the index: row 2 starts at 59 + 153 = 212. The
    // offset one past the last row, 284, is the height of them all.
    EXPECT_DOUBLE_EQ(views::row_offset(rows, 2),
                     views::message_row_height(first) + views::message_row_height(follow));
    EXPECT_DOUBLE_EQ(views::content_rows_height(rows), views::row_offset(rows, 3));
}

// The result is the largest time among the floor and the replies to the given message. With a
// floor of 100 that is 150, although a reply of 120 comes later in the list; the 900 belongs to
// another thread, and a floor of 200 wins over both replies.
TEST(conversation_Rows, LastReplyTimeNeverGoesBelowItsFloor) {
    std::vector<doc::Message> messages = {
        message("p", "u_ada", 100, "x"), reply("r1", "u_bob", 150, "p"),
        reply("r2", "u_bob", 120, "p"), reply("r3", "u_bob", 900, "other")};
    EXPECT_EQ(views::last_reply_time(messages, "p", 100), 150);
    EXPECT_EQ(views::last_reply_time(messages, "p", 200), 200);
    EXPECT_EQ(views::last_reply_time(messages, "none", 7), 7);
}

TEST_F(conversation_Column, ShortContentSitsAtTheTopAndSticks) {
    app->set_messages_by_hand(many(2));
    app->stick_to_latest = false;
    // A scroll of 300 is more than two messages can fill, so drawing has to bring it back to 0. A
    // view at 0 counts as sticking, even though sticking was switched off before.
    app->conversation_scroll = 300;
    draw();
    EXPECT_EQ(app->conversation_scroll, 0);
    EXPECT_TRUE(app->stick_to_latest);
    auto first = text_top(frame, "text 0");
    ASSERT_TRUE(first);
    auto header = text_top(frame, "Bob");
    ASSERT_TRUE(header);
    // The content starts 36 below the column's top, and the author's name is drawn 14 below that.
    EXPECT_DOUBLE_EQ(*header, top() + 36 + 14);
    EXPECT_TRUE(frame.regions_of<target::JumpToLatest>().empty());
}

TEST_F(conversation_Column, AScrollThatIsNoNumberShowsTheNewestMessages) {
    app->set_messages_by_hand(many(40));
    app->stick_to_latest = false;
    // NaN compares false with every number, so a clamp made of ordinary comparisons may let it
    // through. The column has to end up at 0 and sticking, as if it had just been opened.
    app->conversation_scroll = std::numeric_limits<double>::quiet_NaN();
    draw();
    EXPECT_EQ(app->conversation_scroll, 0);
    EXPECT_TRUE(app->stick_to_latest);
    EXPECT_TRUE(text_top(frame, "text 39"));
    EXPECT_FALSE(text_top(frame, "text 0"));
}

TEST_F(conversation_Column, NewestMessageSitsAtTheBottomWhenSticking) {
    app->set_messages_by_hand(many(40));
    draw();
    EXPECT_TRUE(app->stick_to_latest);
    // The content ends at the column's bottom.
    auto last = text_top(frame, "text 39");
    ASSERT_TRUE(last);
    // The text sits above the edge but within 80 units of it, which allows for the rest of its row
    // without tying the test to an exact height.
    EXPECT_LT(*last, bottom());
    EXPECT_GT(*last, bottom() - 80);
    EXPECT_FALSE(text_top(frame, "text 0"));  // far above the viewport: not painted
}

TEST_F(conversation_Column, AMessageArrivingWhileScrolledUpLeavesTheVisibleRowsInPlace) {
    app->set_messages_by_hand(many(40));
    draw();
    // Scrolling up by hand takes both values: the position and the end of sticking. With sticking
    // left on, the next draw could go back to the newest message.
    app->conversation_scroll = 400;
    app->stick_to_latest = false;
    draw();
    auto before = text_top(frame, "text 30");
    ASSERT_TRUE(before);
    // Both values are read after the draw, when the scroll has been clamped and the height belongs
    // to this layout.
    double scroll = app->conversation_scroll;
    double content = app->conversation_content_height;
    app->set_messages_by_hand(
        with(app->messages, message("m_new", "u_me", 1782400000 + 1000 * 41, "brand new")));
    draw();
    auto after = text_top(frame, "text 30");
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(*after, *before);
    // The scroll counts from the bottom, so a row added there would push everything up by its
    // height. Adding exactly that growth to the scroll keeps "text 30" where it was.
    EXPECT_DOUBLE_EQ(app->conversation_scroll, scroll + app->conversation_content_height - content);
    EXPECT_FALSE(app->stick_to_latest);
    EXPECT_EQ(frame.regions_of<target::JumpToLatest>().size(), 1u);
}

TEST_F(conversation_Column, AMessageArrivingWhileStickingScrollsIntoView) {
    app->set_messages_by_hand(many(40));
    draw();
    // The same message arrives as in the test before, but here the view is sticking, so it moves
    // to the new row and does not hold the old ones in place.
    app->set_messages_by_hand(
        with(app->messages, message("m_new", "u_me", 1782400000 + 1000 * 41, "brand new")));
    draw();
    EXPECT_TRUE(app->stick_to_latest);
    EXPECT_TRUE(text_top(frame, "brand new"));
}

// The revealed row's highlight is the one fill in lift 0.45.
std::optional<pelk_ui::Rect> highlight(const Frame& frame) {
    auto lift = frame.theme.colors.lift(0.45);
    for (const auto& drawn : frame.scene.ops()) {
        if (const auto* r = std::get_if<op::FillRoundedRect>(&drawn); r && r->color == lift)
            return r->rect;
    }
    return std::nullopt;
}

// The reveals run one after another on the same app, starting from a view that sticks. The middle
// row must end the sticking and the last row must bring it back.
TEST_F(conversation_Column, ARevealCentresItsRowThenClampsAtTheEnds) {
    app->set_messages_by_hand(many(60));
    draw();
    ASSERT_TRUE(app->stick_to_latest);

    app->revealed_message = "m30";
    app->reveal_pending = true;
    draw();
    // The request is used up by the draw that finds the row. Otherwise every later draw would pull
    // the view back to it.
    EXPECT_FALSE(app->reveal_pending);
    auto centred = highlight(frame);
    ASSERT_TRUE(centred);
    EXPECT_NEAR(centred->center().y, (top() + bottom()) / 2, 1e-9);
    EXPECT_FALSE(app->stick_to_latest);

    // The first row cannot reach the centre: the content's top stays at the column's top.
    app->revealed_message = "m0";
    app->reveal_pending = true;
    draw();
    auto first = highlight(frame);
    ASSERT_TRUE(first);
    // Centring row 0 would need content above the first message, so the scroll stops at its
    // maximum and the row stays 36 below the column's top.
    EXPECT_DOUBLE_EQ(first->y0, top() + 36);

    // The last one is held at the bottom, and the view sticks again.
    app->revealed_message = "m59";
    app->reveal_pending = true;
    draw();
    EXPECT_TRUE(app->stick_to_latest);
    EXPECT_EQ(app->conversation_scroll, 0);

    // A reveal of a message not in the rows stays pending.
    app->revealed_message = "m_elsewhere";
    app->reveal_pending = true;
    draw();
    EXPECT_TRUE(app->reveal_pending);
}

TEST_F(conversation_Column, AnEmptyChannelShowsItsStartAndKeepsTheScrollState) {
    // Without rows there is nothing to clamp against, so a scroll of 12 must survive. This differs
    // from a short channel, where the scroll is set back to 0.
    app->conversation_scroll = 12;
    app->stick_to_latest = false;
    draw();
    EXPECT_TRUE(frame.drew("This is the start of #general. Write the first message to begin."));
    EXPECT_EQ(app->conversation_scroll, 12);
    EXPECT_FALSE(app->stick_to_latest);
    // A reader cannot write the first message, so the invitation to begin gives way to a plain
    // statement.
    app->permissions = pelk_ui::permissions::PermissionContext::read_only();
    draw();
    EXPECT_TRUE(frame.drew("There are no messages in #general yet."));
}

TEST_F(conversation_Column, TheDayLabelUsesTheFixedInstantOutsideNormalRunningAndTheClockInIt) {
    // Outside normal running the labels count from a fixed instant. A message 86400 seconds before
    // it is one day old and is labelled "Yesterday" whatever the real date is.
    app->set_messages_by_hand({message("m1", "u_ada", app::kFallbackNowSecs - 86400, "hello")});
    draw();
    EXPECT_TRUE(frame.drew("Yesterday"));
    app->normal_running = true;
    app->set_messages_by_hand({message("m1", "u_ada", app::now_secs(), "hello")});
    draw();
    EXPECT_TRUE(frame.drew("Today"));
    EXPECT_EQ(views::day_label_now(*app), app::now_secs());
}

TEST_F(conversation_Column, AThreadSummaryShowsThreeAvatarsWithAGapForAnUnknownAuthor) {
    // The first three different authors are u_ada, u_ghost and u_bob, and those get the avatar
    // places. u_ghost is unknown, so its place stays empty and is not passed on to u_me.
    app->set_messages_by_hand({message("p", "u_ada", 1000, "root"), reply("r1", "u_ada", 1010, "p"),
                               reply("r2", "u_ghost", 1020, "p"), reply("r3", "u_bob", 1030, "p"),
                               reply("r4", "u_me", 1040, "p"), reply("r5", "u_other", 1050, "p")});
    draw();
    std::vector<double> ring_x;
    for (const auto& drawn : frame.scene.ops()) {
        // The radius of 13 picks out the rings around the thread's avatars from the other circles
        // in the row.
        if (const auto* c = std::get_if<op::FillCircle>(&drawn); c && c->radius == 13)
            ring_x.push_back(c->center.x);
    }
    double text_x = app->conversation_left() + 70;
    ASSERT_EQ(ring_x.size(), 2u);
    // Places are 17 apart: the first ring is at 14 + 11 = 25 from the text's left edge and the
    // third at 14 + 34 + 11 = 59. A ring at 42 would mean that the gap had been closed.
    EXPECT_DOUBLE_EQ(ring_x[0], text_x + 14 + 11);
    EXPECT_DOUBLE_EQ(ring_x[1], text_x + 14 + 2 * 17 + 11);
    EXPECT_TRUE(frame.drew("5 replies"));
    EXPECT_TRUE(frame.drew("last reply " + views::format_time_of_day(1050)));
    auto threads = frame.regions_of<target::OpenThread>();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(std::get<target::OpenThread>(threads[0].target).msg, "p");
    // Replies are not rows of their own.
    EXPECT_FALSE(frame.drew("re"));

    // Keeping the first two messages leaves the root and one reply, which needs the singular form.
    // The new list is built from the old one before it replaces it.
    app->set_messages_by_hand({app->messages.begin(), app->messages.begin() + 2});
    draw();
    EXPECT_TRUE(frame.drew("1 reply"));
}

// The regions are listed in the order they are pushed: the menu over the whole row first, then the
// smaller targets from top to bottom. The index 4 used below relies on this order.
TEST_F(conversation_Column, ARowPushesItsTargetsInPaintOrder) {
    doc::Message m = message("m1", "u_me", 1000, "mine");
    m.edited = true;
    m.reactions = {doc::ReactionGroup{"👍", {"u_me"}}, doc::ReactionGroup{"🎉", {"u_ada"}}};
    app->set_messages_by_hand({m, reply("r1", "u_ada", 1001, "m1")});
    draw();
    std::vector<std::string> kinds;
    for (const auto& region : frame.regions)
        kinds.push_back(std::string(app::kind_name(region.target)));
    EXPECT_EQ(kinds, (std::vector<std::string>{"MessageMenu", "EditHistory", "Reaction", "Reaction",
                                               "AddReaction", "OpenThread"}));
    const auto& add = std::get<target::AddReaction>(frame.regions[4].target);
    // The anchor is the add chip's lower left corner moved down by 4, so what opens there leaves
    // the chip itself visible.
    EXPECT_EQ(add.anchor.x, frame.regions[4].rect.x0);
    EXPECT_EQ(add.anchor.y, frame.regions[4].rect.y1 + 4);
    // Someone else's message has its menu too, over the whole row; without reactions the add
    // chip shows only while the pointer is over the row.
    app->set_messages_by_hand({message("m2", "u_ada", 1000, "theirs")});
    // A pointer at (-10, -10) is outside every row, so nothing is hovered and the menu is the
    // row's only region.
    app->pointer_position = {-10, -10};
    draw();
    ASSERT_EQ(frame.regions.size(), 1u);
    EXPECT_EQ(frame.regions[0].target, app::UiTarget(target::MessageMenu{"m2"}));
    // The centre is taken from the last draw's region before the next draw clears the list.
    app->pointer_position = frame.regions[0].rect.center();
    draw();
    kinds.clear();
    for (const auto& region : frame.regions)
        kinds.push_back(std::string(app::kind_name(region.target)));
    EXPECT_EQ(kinds, (std::vector<std::string>{"MessageMenu", "AddReaction"}));
}

TEST_F(conversation_Column, ALongChannelNameIsShortenedInTheEmptyStateAndThePlaceholder) {
    // A name of 300 letters is wider than any place it is shown in, so each of these texts has to
    // be cut.
    app->channels[0].name = std::string(300, 'a');
    app->set_messages_by_hand({});
    struct Row {
        const char* name;
        bool can_write;
    };
    for (const Row row : {Row{"a writer", true}, Row{"a reader", false}}) {
        SCOPED_TRACE(row.name);
        app->permissions = row.can_write ? pelk_ui::permissions::PermissionContext::permissive()
                                         : pelk_ui::permissions::PermissionContext::read_only();
        draw();
        double width = app->conversation_right() - app->conversation_left();
        int long_texts = 0;
        for (const auto& text : frame.scene.texts()) {
            // A run of eight letters finds the texts that hold the name even after shortening, and
            // leaves out all others.
            if (text.find("aaaaaaaa") == std::string::npos) continue;
            ++long_texts;
            EXPECT_TRUE(text.ends_with("…")) << text;
            EXPECT_LT(frame.text.measure(text, 13).width, width);
        }
        EXPECT_EQ(long_texts, 2);  // the title and the hint
    }

    app->permissions = pelk_ui::permissions::PermissionContext::permissive();
    // The composer is drawn on its own here. Drawing it sets the placeholder and the input's
    // rectangle, so both can be read only afterwards.
    frame.clear();
    auto canvas = frame.canvas();
    views::draw_composer(*app, app->composer, canvas);
    const std::string& placeholder = app->composer.placeholder();
    EXPECT_TRUE(placeholder.ends_with("…")) << placeholder;
    EXPECT_LE(frame.text.measure(placeholder, 15).width, app->composer.rect().width());
}

TEST_F(conversation_Column, APinnedMessageCarriesAPinMarkWithOrWithoutItsHeader) {
    struct Row {
        const char* name;
        std::vector<doc::Message> messages;
        std::size_t marks;
    };
    // Two messages by the same author ten seconds apart form one group. The second has no header
    // of its own, so its pin mark must not depend on one.
    doc::Message first = message("m1", "u_ada", 1000, "first");
    doc::Message next = message("m2", "u_ada", 1010, "next");
    doc::Message pinned_first = first;
    pinned_first.pinned = true;
    doc::Message pinned_next = next;
    pinned_next.pinned = true;
    const Row rows[] = {{"nothing pinned", {first, next}, 0},
                        {"the group's first message", {pinned_first, next}, 1},
                        {"a message under the group's header", {first, pinned_next}, 1},
                        {"both", {pinned_first, pinned_next}, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app->set_messages_by_hand(row.messages);
        draw();
        auto texts = frame.scene.texts();
        EXPECT_EQ(static_cast<std::size_t>(std::count(texts.begin(), texts.end(), "📌 Pinned")),
                  row.marks);
    }
}

TEST_F(conversation_Column, AMessageBeingEditedShowsTheEditBoxWithItsButtons) {
    app->set_messages_by_hand({message("m1", "u_me", 1000, "old text")});
    app->editing = "m1";
    // The test fills the input itself. Drawing adds the placeholder and the focus, and shows the
    // box in place of the message's stored text.
    app->edit_input.set_text("new text");
    draw();
    std::vector<std::string> kinds;
    for (const auto& region : frame.regions)
        kinds.push_back(std::string(app::kind_name(region.target)));
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"MessageMenu", "FocusEdit", "EditSave", "EditCancel"}));
    EXPECT_EQ(app->edit_input.placeholder(), "Edit message…");
    EXPECT_TRUE(app->edit_input.is_focused());
    EXPECT_TRUE(frame.drew("Enter to save · Esc to cancel"));
    EXPECT_FALSE(frame.drew("old text"));
}

// With the lists from a reload, a keystroke in the edit box re-measures that row alone; the
// column must come out as a full layout of the same state would.
TEST_F(conversation_Column, TypingInTheEditBoxGrowsItsRowAsAFreshLayoutWould) {
    // Without this key a draw may lay out everything again, and then the test would not reach the
    // path that measures a single row.
    app->last_reload = app::ReloadKey{};
    // The edited message stands between two others, so a wrong height for it would also shift the
    // row after it.
    app->set_messages_by_hand({message("m0", "u_ada", 990, "before"),
                               message("m1", "u_me", 1000, "old text"),
                               message("m2", "u_ada", 1010, "after")});
    app->editing = "m1";
    app->edit_input.set_text("short");
    draw();
    double short_height = app->conversation_content_height;

    std::string long_text;
    // Twelve lines with their own breaks make the box clearly taller, well beyond the 100 units
    // asked for below.
    for (int i = 0; i < 12; ++i) long_text += "a line of the edited text that wraps\n";
    app->edit_input.set_text(long_text);
    draw();
    double typed_height = app->conversation_content_height;
    auto edit_box = frame.regions_of<target::FocusEdit>();
    ASSERT_EQ(edit_box.size(), 1u);
    EXPECT_GT(typed_height, short_height + 100);

    // Dropping the cache forces every row to be measured anew. Equal heights and an equal box show
    // that measuring one row left no stale offset behind.
    app->conversation_cache.reset();
    draw();
    EXPECT_DOUBLE_EQ(app->conversation_content_height, typed_height);
    auto fresh_box = frame.regions_of<target::FocusEdit>();
    ASSERT_EQ(fresh_box.size(), 1u);
    EXPECT_EQ(fresh_box[0].rect, edit_box[0].rect);
}

TEST_F(conversation_Column, AnAttachmentTakesItsCardHeight) {
    doc::Message plain = message("m1", "u_ada", 1000, "look");
    doc::Message with_file = plain;
    with_file.attachment =
        model::Attachment{model::Attachment::File{"notes.txt", std::string(64, 'a'), 10}};
    app->set_messages_by_hand({plain});
    draw();
    double without = app->conversation_content_height;
    app->set_messages_by_hand({with_file});
    draw();
    // The two lists differ only in the attachment, so the difference in content height is the card
    // alone. The card is measured at the column's width less 88, at a scale of 1.
    EXPECT_DOUBLE_EQ(
        app->conversation_content_height - without,
        views::attachment_card_height(
            *with_file.attachment, app->conversation_right() - app->conversation_left() - 88, 1));
    EXPECT_TRUE(frame.drew("notes.txt"));
}

// A busy channel: groups, mentions, reactions, edits, attachments and threads.
std::vector<doc::Message> busy(int count) {
    std::vector<doc::Message> out;
    for (int i = 0; i < count; ++i) {
        // Multiples of 5 are the user's own, other multiples of 3 are Bob's and the rest are
        // Ada's: message 6 is Bob's and message 10 the user's. The differing periods mix the
        // features, and message 0 has all of them.
        const char* author = i % 5 == 0 ? "u_me" : (i % 3 ? "u_ada" : "u_bob");
        doc::Message m =
            message("m" + std::to_string(i), author, 1782400000 + 100 * i,
                    "message " + std::to_string(i) + " with @ada in the middle of some words");
        // The mention covers the 4 characters of "@ada". Its start is looked up in the text
        // because it moves as the message number gets longer.
        m.mentions = {
            model::Mention{"u_ada", static_cast<std::uint64_t>(m.text.find('@')), 4, false}};
        if (i % 4 == 0) m.reactions = {doc::ReactionGroup{"👍", {"u_me", "u_ada"}}};
        if (i % 7 == 0) m.edited = true;
        if (i % 11 == 0)
            m.attachment = model::Attachment{
                model::Attachment::Image{"shot.png", std::string(64, 'b'), 800, 600}};
        out.push_back(m);
        // A reply comes 5 seconds after its root and before the next message at 100, so the list
        // stays in time order. Replies add to the count: busy(300) returns 334 messages, 34 of
        // them replies.
        if (i % 9 == 0) out.push_back(reply("r" + std::to_string(i), "u_bob", m.ts + 5, m.id));
    }
    return out;
}

// This draws through Cairo into a 1280 by 800 buffer of four bytes per pixel. Like the fixture's
// draw it stores the resulting scroll in the app, so a second call starts from the position the
// first one settled on.
std::vector<std::uint8_t> rasterise(app::ChatApp& app, views::RowCulling culling,
                                    std::vector<app::HitRegion>& regions) {
    std::vector<std::uint8_t> pixels(1280 * 800 * 4, 0);
    {
        pelk_ui::surface::CairoScene scene(pixels.data(), 1280, 800, 1280 * 4);
        pelk_ui::text_render::TextRenderer text;
        auto theme = pelk_ui::theme::Theme::dark();
        views::Canvas canvas{views::Paint{scene, text, theme, pelk_ui::Affine{}}, regions};
        views::ConversationTools tools{app.conversation_cache, app.edit_input};
        if (auto found = views::draw_conversation(app, tools, canvas, culling)) {
            app.apply_conversation_scroll(*found);
        }
        // Pending drawing has to reach the buffer before it is read. The inner block also ends the
        // scene, which writes into memory it does not own, before the pixels are returned.
        scene.flush();
    }
    return pixels;
}

TEST_F(conversation_Column,
       PaintingOnlyTheRowsNearTheViewportGivesThePixelsAndRegionsOfPaintingAll) {
    app->set_messages_by_hand(busy(300));
    app->last_reload = app::ReloadKey{};  // the lists are current: the row cache may be kept
    // The three positions are the newest end, a place in the middle of a row list, and a value far
    // past the oldest message that has to be clamped.
    for (double scroll : {0.0, 1234.5, 1e9}) {
        SCOPED_TRACE(scroll);
        app->conversation_scroll = scroll;
        app->stick_to_latest = scroll == 0;
        // A growing content height moves the scroll of a view that is not sticking, so the height
        // left by the previous pass is cleared before the new position is used.
        app->conversation_content_height = 0;
        std::vector<app::HitRegion> culled_regions;
        auto culled = rasterise(*app, views::RowCulling::Viewport, culled_regions);
        double scroll_after = app->conversation_scroll;
        std::vector<app::HitRegion> all_regions;
        auto all = rasterise(*app, views::RowCulling::None, all_regions);
        // Painting every row must not move the scroll that the culled painting settled on. If it
        // did, the two pictures would show different places.
        EXPECT_EQ(app->conversation_scroll, scroll_after);
        EXPECT_TRUE(culled == all);
        EXPECT_EQ(culled_regions, all_regions);
        EXPECT_FALSE(culled_regions.empty());
    }
    // Culling keeps the frame small.
    draw(views::RowCulling::Viewport);
    // The count is taken before the next draw, which clears the scene. With 300 messages the
    // culled frame must need less than a fifth of the drawing operations.
    std::size_t culled_ops = frame.scene.ops().size();
    draw(views::RowCulling::None);
    EXPECT_LT(culled_ops * 5, frame.scene.ops().size());
}

TEST_F(conversation_Column, RowsMeasuredAsTheyScrollIntoViewDoNotMoveTheRowsOnScreen) {
    // Texts of a few lines each, whose estimated heights are off until they are measured.
    std::vector<doc::Message> messages;
    for (int i = 0; i < 200; ++i) {
        std::string text = "text " + std::to_string(i);
        // The remainder by 7 gives texts with zero to six added phrases, so neighbouring rows
        // differ in height and a wrong estimate for one is not hidden by the others.
        for (int k = 0; k < i % 7; ++k) text += " with several rather long words wrapping widely";
        messages.push_back(message("m" + std::to_string(i), i % 2 ? "u_ada" : "u_bob",
                                   1782400000 + 1000 * i, text));
    }
    app->set_messages_by_hand(messages);
    app->last_reload = app::ReloadKey{};
    draw();
    app->stick_to_latest = false;
    // The jump of 2000 lands among rows that the first draw at the bottom had no need to paint, so
    // their heights come into play here.
    app->conversation_scroll = 2000;
    draw();
    // The row nearest the column's middle, found by its label text.
    std::string watched;
    double watched_top = 0;
    for (const auto& drawn : frame.scene.ops()) {
        const auto* t = std::get_if<op::DrawText>(&drawn);
        if (!t || t->text.rfind("text ", 0) != 0) continue;
        double y = t->transform.apply(t->origin).y;
        // The first numbered text below the middle is taken. It has to stay inside the column
        // while it moves down by 5 × 40 = 200 in all.
        if (y > (top() + bottom()) / 2) {
            watched = t->text;
            watched_top = y;
            break;
        }
    }
    ASSERT_FALSE(watched.empty());
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        app->conversation_scroll += 40;
        draw();
        auto now = text_top(frame, watched);
        ASSERT_TRUE(now);
        // The row moves down by just the scrolled distance. Rows above that turn out taller or
        // shorter than estimated must not add to it.
        EXPECT_NEAR(*now, watched_top + 40 * step, 1e-6);
    }
}

TEST_F(conversation_Column, RegionsStayInsideTheColumn) {
    app->set_messages_by_hand(busy(100));
    app->conversation_scroll = 777;
    app->stick_to_latest = false;
    draw();
    // Rows at the column's edges are partly hidden, so their regions have to be cut to the visible
    // part, and a region with nothing left must not be pushed at all. Only the top and bottom
    // edges are compared.
    pelk_ui::Rect column{app->conversation_left(), top(), app->conversation_right(), bottom()};
    for (const auto& region : frame.regions) {
        EXPECT_GE(region.rect.y0, column.y0);
        EXPECT_LE(region.rect.y1, column.y1);
        EXPECT_FALSE(region.rect.is_empty());
    }
}

TEST_F(conversation_Column, CachedRowsFollowAChangedListAndAChangedWidth) {
    app->set_messages_by_hand(busy(50));
    app->last_reload = app::ReloadKey{};
    draw();
    double content = app->conversation_content_height;
    // A new read with a new key: the cache must not answer for the old list.
    app->set_messages_by_hand(
        with(app->messages, message("m_extra", "u_me", 1782400000 + 100 * 60, "one more")));
    // Changing one field makes the key differ from the one the rows were cached under, which is
    // how a new reload shows itself to the cache.
    app->last_reload->current_channel = "changed";
    draw();
    EXPECT_GT(app->conversation_content_height, content);
    EXPECT_TRUE(frame.drew("one more"));
    // A narrower column wraps more.
    double wide = app->conversation_content_height;
    // The key stays the same this time, so the cache has to notice the new width by itself.
    app->app_rect = {0, 0, 600, 800};
    draw();
    EXPECT_GT(app->conversation_content_height, wide);
}

// A history far longer than the rows built at first: rows further back are built as they come
// near the view, and the rows on screen stay where the scroll puts them.
TEST_F(conversation_Column, ALongHistoryScrolledThroughKeepsItsRowsInPlaceAndItsEndsRight) {
    struct Row {
        const char* name;
        int messages;
        int long_text_every;  // 0: one line each
        int replies_to_oldest;
    };
    const Row rows[] = {
        {"one line each", 1500, 0, 0},
        {"texts of several lines", 1500, 3, 0},
        {"a thread on the oldest message answered at the end", 1200, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new app for each row starts without cached rows, scroll or revealed message from the
        // row before.
        app = make_app();
        std::vector<doc::Message> messages;
        for (int i = 0; i < row.messages; ++i) {
            std::string text = "text " + std::to_string(i);
            if (row.long_text_every && i % row.long_text_every == 0)
                for (int k = 0; k < 6; ++k)
                    text += " with several rather long words wrapping widely";
            messages.push_back(message("m" + std::to_string(i), i % 2 ? "u_ada" : "u_bob",
                                       1782400000 + 1000 * i, text));
        }
        // The replies come at the very end of the list while their root is the oldest message. Its
        // thread summary has to be right although the two ends are far apart.
        for (int r = 0; r < row.replies_to_oldest; ++r)
            messages.push_back(reply("r" + std::to_string(r), "u_ada",
                                     1782400000 + 1000 * row.messages + r, "m0"));
        app->set_messages_by_hand(messages);
        app->last_reload = app::ReloadKey{};
        draw();
        EXPECT_FALSE(frame.drew("Bob") && text_top(frame, "text 1"));

        // Up in steps of a third of the column: the row nearest the column's top moves down by
        // the step, whether the rows above it were built in that frame or not.
        app->stick_to_latest = false;
        // With a third of the column per step, a row near the top edge is still visible after the
        // move and can be found again.
        double step = (bottom() - top()) / 3;
        int steps = 0;
        // The limit of 10000 only stops a scroll that never reaches the top; the loop normally
        // ends at the break below.
        for (; steps < 10000; ++steps) {
            std::string watched;
            double watched_top = 0;
            for (const auto& drawn : frame.scene.ops()) {
                const auto* t = std::get_if<op::DrawText>(&drawn);
                if (!t || t->text.rfind("text ", 0) != 0) continue;
                double y = t->transform.apply(t->origin).y;
                // The highest text below the column's top edge is chosen by comparing positions,
                // so the order of painting does not matter. Rows built above it in the next frame
                // are the ones that could shift it.
                if (y > top() && (watched.empty() || y < watched_top)) {
                    watched = t->text;
                    watched_top = y;
                }
            }
            ASSERT_FALSE(watched.empty());
            app->conversation_scroll += step;
            draw();
            // The top is reached: the scroll is as far as the content goes.
            if (app->conversation_scroll >=
                app->conversation_content_height - (bottom() - top()) - 1e-6)
                break;
            auto now = text_top(frame, watched);
            ASSERT_TRUE(now) << watched;
            ASSERT_NEAR(*now, watched_top + step, 1e-6) << watched;
        }
        // Reaching the top in a few steps would mean that the history was too short to need
        // further rows, and the checks in the loop would prove little.
        EXPECT_GT(steps, 10);
        // At the top, the first message sits where a short channel's does.
        auto header = text_top(frame, "Bob");
        ASSERT_TRUE(header);
        EXPECT_DOUBLE_EQ(*header, top() + 36 + 14);
        EXPECT_TRUE(
            std::any_of(frame.scene.ops().begin(), frame.scene.ops().end(), [](const auto& drawn) {
                const auto* t = std::get_if<op::DrawText>(&drawn);
                // In the table's second row the oldest message has extra words after its number,
                // so a prefix is accepted as well as the exact text.
                return t && (t->text == "text 0" || t->text.rfind("text 0 ", 0) == 0);
            }));
        if (row.replies_to_oldest)
            EXPECT_TRUE(frame.drew(std::to_string(row.replies_to_oldest) + " replies"));
        double content = app->conversation_content_height;

        // Jump to latest: the newest message at the bottom again.
        app->conversation_scroll = 0;
        app->stick_to_latest = true;
        draw();
        auto last = text_top(frame, "text " + std::to_string(row.messages - 1));
        // The search needs the exact text. The last number, 1499, leaves a remainder of 2 when
        // divided by 3, so that message has no added words even where every third one has.
        ASSERT_TRUE(last);
        EXPECT_LT(*last, bottom());
        EXPECT_GT(*last, bottom() - 80);
        // All rows were built on the way up, so going back to the newest message must not change
        // the total height again.
        EXPECT_DOUBLE_EQ(app->conversation_content_height, content);

        // A fresh row list revealing a message far back centres it.
        app->conversation_cache.reset();
        // For 1500 messages this is "m500", about a thousand rows before the end. With the cache
        // gone, the rows up to it have to be built within the single draw that reveals it.
        app->revealed_message = "m" + std::to_string(row.messages / 3);
        app->reveal_pending = true;
        draw();
        auto centred = highlight(frame);
        ASSERT_TRUE(centred);
        // The highlight is centred on the column only if the rows between the message and the
        // bottom have the heights that the scroll was worked out from.
        EXPECT_NEAR(centred->center().y, (top() + bottom()) / 2, 1e-6);
        EXPECT_TRUE(text_top(frame, "text " + std::to_string(row.messages / 3)));
    }
}

}  // namespace
