// What the sidebar paints and which regions it pushes: the rail's badge, swiped rows, call
// members, the presence chip, the rename box and the identity bar.

#include "sidebar_fixture.hpp"

namespace sidebar_test {
namespace {

using app::HitRegion;
namespace target = app::target;

// Puts the fixture's chat into a given state, paints the sidebar with draw(), and checks the
// returned Drawn for paint operations and hit regions. Operations are found by traits such as font
// size, colour, radius or exact rect, so a style change in the view can make a lookup come back
// empty. Positions are written out against left(), y0() and y1(): the rail takes the first 68 px
// and the channel column runs from there to left() + 316. Table tests reuse one chat for all their
// rows, so a row must set again whatever it depends on before it draws.
TEST_F(sidebar_View, RailBadgeCountsAllChannelsAndCapsAt99) {
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, std::uint32_t>> unread;
        std::optional<std::string> badge;
    };
    // The counts are summed over channels of different workspaces before the cap applies: 99 in
    // c_general and 1 in c_kernel make 100, which shows as "99+", while 99 alone is still written
    // out.
    const std::vector<Row> rows = {
        {"none", {}, std::nullopt},
        {"99 in one channel", {{"c_general", 99}}, "99"},
        {"100 in one channel", {{"c_general", 100}}, "99+"},
        {"99 and 1 in two workspaces", {{"c_general", 99}, {"c_kernel", 1}}, "99+"},
        {"one", {{"c_music", 1}}, "1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Counts left from the row before would add to this one: without the reset, the row "one"
        // would still hold 99 and 1 and show "99+" instead of "1".
        for (auto& channel : chat().channels) channel.unread = 0;
        for (const auto& [id, count] : row.unread) listed_channel(id).unread = count;
        Drawn drawn = draw();

        // Size 9 is what singles out the badge's text, so the row without unread messages also
        // requires that nothing else in the sidebar is painted at that size.
        auto badge_texts = drawn.texts_at_size(9);
        if (!row.badge) {
            EXPECT_TRUE(badge_texts.empty());
        } else {
            ASSERT_EQ(badge_texts.size(), 1u);
            EXPECT_EQ(badge_texts[0].text, *row.badge);
            EXPECT_EQ(badge_texts[0].color, (Color{1, 1, 1, 1}));
            // The badge sits over the inbox button's top right corner.
            auto pills = drawn.find<op::FillRoundedRect>([&](const op::FillRoundedRect& r) {
                // The pill is 21 px square and sticks out of the 48 px inbox button by 5 px on the
                // right (63 against 58) and 4 px at the top (12 against 16).
                return r.rect == Rect{left() + 42, y0() + 12, left() + 63, y0() + 33};
            });
            ASSERT_EQ(pills.size(), 1u);
            EXPECT_EQ(pills[0].color, theme().danger);
        }
        // Comparing the whole list means exactly one inbox region, the same with and without a
        // badge: the pill does not enlarge the area that can be clicked.
        EXPECT_EQ(drawn.regions_of(target::Inbox{}),
                  (std::vector<Rect>{{left() + 10, y0() + 16, left() + 58, y0() + 64}}));
    }
}

// A row follows the pointer only to the left, by start x minus current x, and only if the swipe is
// marked swipeable. The backdrop needs a shift of more than 1 px, so at exactly 1 px the row has
// moved but nothing is shown behind it.
TEST_F(sidebar_View, SwipedRowShiftsAndShowsDeleteBackdropBeyondOnePixel) {
    struct Row {
        const char* name;
        double start_x, current_x;
        bool swipeable;
        double shift;
        bool backdrop;
    };
    const std::vector<Row> rows = {
        {"not moved", 200, 200, true, 0, false},
        {"one to the left", 200, 199, true, 1, false},
        {"two to the left", 200, 198, true, 2, true},
        {"forty to the left", 200, 160, true, 40, true},
        {"to the right", 200, 260, true, 0, false},
        {"a row that does not swipe", 200, 160, false, 0, false},
    };
    // Left edge of the channel column, just right of the rail. The column is 248 px wide and its
    // rows are inset by 8 px on both sides.
    const double x = left() + 68;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        app::ChannelSwipe swipe;
        swipe.active = true;
        swipe.start = {row.start_x, 150};
        swipe.current = {row.current_x, 150};
        swipe.channel = "c_random";
        swipe.swipeable = row.swipeable;
        swipe.index = swipe_index_of("c_random");
        chat().channel_swipe = swipe;
        Drawn drawn = draw();

        auto rects = drawn.regions_of(target::Channel{"c_random"});
        ASSERT_EQ(rects.size(), 1u);
        // Both edges move by the same amount, so the row keeps its 232 px width. A swipe from 200
        // to 160 shifts it by 40, which puts its region at x - 32 to x + 200.
        EXPECT_DOUBLE_EQ(rects[0].x0, x + 8 - row.shift);
        EXPECT_DOUBLE_EQ(rects[0].x1, x + 248 - 8 - row.shift);
        // Other rows stay where they are.
        auto general = drawn.regions_of(target::Channel{"c_general"});
        ASSERT_EQ(general.size(), 1u);
        EXPECT_DOUBLE_EQ(general[0].x0, x + 8);

        auto danger = theme().danger;
        // The backdrop is told apart from other red shapes by its alpha, 0.9 of the danger
        // colour's own. The colours are compared exactly, so the product has to be formed as the
        // view forms it.
        auto backdrops = drawn.find<op::FillRoundedRect>([&](const op::FillRoundedRect& r) {
            return r.color == danger.with_alpha(danger.a * 0.9f);
        });
        auto trash = drawn.texts("🗑");
        if (row.backdrop) {
            ASSERT_EQ(backdrops.size(), 1u);
            // The backdrop stays at the row's resting place while the row slides away over it.
            // With a shift of 40 the row ends at x + 200, which leaves the strip up to x + 240
            // uncovered.
            EXPECT_EQ(backdrops[0].rect, (Rect{x + 8, rects[0].y0, x + 240, rects[0].y1}));
            ASSERT_EQ(trash.size(), 1u);
            // The glyph is checked by its centre, since its width depends on the font: 30 px in
            // from the column's right edge, which is 22 px inside the backdrop's.
            EXPECT_NEAR(where(trash[0]).x + trash[0].size.width / 2, left() + 316 - 30, 0.01);
        } else {
            EXPECT_TRUE(backdrops.empty());
            EXPECT_TRUE(trash.empty());
        }
    }
}

// The ring and the bright name need a member who is talking and not muted; being audio only does
// not take them away. The glyph is decided separately, so a talking member who is audio only has
// both a ring and headphones.
TEST_F(sidebar_View, CallMembersShowTalkingOnlyWhenNotMuted) {
    struct Row {
        const char* name;
        bool talking, muted, audio_only;
        bool ring;
        std::optional<std::string> glyph;
    };
    const std::vector<Row> rows = {
        {"talking", true, false, false, true, std::nullopt},
        {"muted and talking", true, true, false, false, "🔇"},
        {"muted and silent", false, true, false, false, "🔇"},
        {"audio only and silent", false, false, true, false, "🎧"},
        {"audio only and talking", true, false, true, true, "🎧"},
        {"silent", false, false, false, false, std::nullopt},
    };
    // Nora is among the people; a member nobody knows gets no line.
    ASSERT_TRUE(chat().find_person("u_nora"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        doc::VoiceMember nora{"u_nora", std::nullopt,   row.talking, row.muted,
                              false,    row.audio_only, false};
        // The stranger is talking and comes first in the list, so if unknown members were painted,
        // the ring count would be one too high in every row.
        doc::VoiceMember stranger{"u_stranger", std::nullopt, true, false, false, false, false};
        chat().voice_members = {{"c_huddle", {stranger, nora}}};
        Drawn drawn = draw();

        auto name = drawn.text("Nora Holt");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->font_size, 12);
        EXPECT_EQ(name->color, row.ring ? theme().text : theme().muted_text);
        EXPECT_TRUE(drawn.texts("u_stranger").empty());
        auto rings = drawn.find<op::StrokeCircle>(
            [](const op::StrokeCircle& c) { return c.radius == 11.5; });
        EXPECT_EQ(rings.size(), row.ring ? 1u : 0u);
        if (row.ring) {
            EXPECT_EQ(rings[0].color, theme().colors.base);
        }

        auto glyphs = drawn.texts_at_size(11);
        // Other text may be painted at size 11 too, so only the two state glyphs are kept before
        // counting.
        std::erase_if(glyphs, [](const op::DrawText& t) { return t.text != "🔇" && t.text != "🎧"; });
        if (!row.glyph) {
            EXPECT_TRUE(glyphs.empty());
        } else {
            ASSERT_EQ(glyphs.size(), 1u);
            EXPECT_EQ(glyphs[0].text, *row.glyph);
            EXPECT_EQ(glyphs[0].color, *row.glyph == "🔇" ? theme().danger : theme().muted_text);
        }
    }
}

// Only Online counts as online; Idle and Dnd do not. One agent in the list, even an offline one,
// changes the noun from person to collaborator. The singular is used for exactly 1, so 0 takes the
// plural.
TEST(sidebar_PresenceText, NounFollowsCountAndAgents) {
    struct Row {
        const char* name;
        std::vector<doc::Person> people;
        std::string text;
    };
    auto person = [](const char* id, doc::PresenceStatus status, bool agent = false) {
        return doc::Person{id, id, "XX", 0, status, agent};
    };
    using S = doc::PresenceStatus;
    const std::vector<Row> rows = {
        {"one online", {person("u_a", S::Online), person("u_b", S::Offline)}, "1 person online"},
        {"two online", {person("u_a", S::Online), person("u_b", S::Online)}, "2 people online"},
        {"none online", {person("u_a", S::Idle), person("u_b", S::Dnd)}, "0 people online"},
        {"an offline agent",
         {person("u_a", S::Online), person("u_bot", S::Offline, true)},
         "1 collaborator online"},
        {"an agent online",
         {person("u_a", S::Online), person("u_bot", S::Online, true)},
         "2 collaborators online"},
    };
    auto chat = app::ChatApp::new_default();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        chat->people = row.people;
        EXPECT_EQ(views::presence_chip_text(*chat), row.text);
    }
}

// The chip shares the title's line as long as at least about 72 px are left for the title; below
// that it drops to a line of its own and everything under it moves down by 18 px.
TEST_F(sidebar_View, PresenceChipMovesToItsOwnLineWhenTheTitleLeavesUnder72) {
    ASSERT_TRUE(chat().has_other_people());
    std::string chip_text = views::presence_chip_text(chat());
    auto base = theme();
    // The chip's expected width, built from its parts: step 2 twice, 6, step 1, and the text
    // measured at 10.5. The room calculation and both rect checks below rest on it, so it must
    // follow any change to the chip's layout.
    double width = 2 * base.step(2) + 6 + base.step(1) + text().measure(chip_text, 10.5).width;
    // The room between the title's x (which step 4 sets) and the chip is what decides.
    double room_at_zero = (left() + 316 - base.step(3) - width - base.step(2)) - (left() + 68);
    struct Row {
        const char* name;
        double room;
        bool own_line;
    };
    // The two close rows stay half a pixel from the limit, so the rounding to float when the
    // spacing is set cannot tip them to the other side.
    const std::vector<Row> rows = {{"a wide room", 120, false},
                                   {"just over 72", 72.5, false},
                                   {"just under 72", 71.5, true},
                                   {"no room", 10, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto theme = base;
        // Steps count from 1, so this entry is step 4, the title's indent. Taking the wanted room
        // from the room at zero indent leaves exactly that much: for 71.5 the title starts 71.5 px
        // before the chip's gap. The chip's own steps are untouched, so the width worked out from
        // the base theme still holds.
        theme.spacing[3] = static_cast<float>(room_at_zero - row.room);
        Drawn drawn = draw(theme);
        double title_x = left() + 68 + theme.step(4);

        auto chips = drawn.find<op::FillRoundedRect>([&](const op::FillRoundedRect& r) {
            return r.radius == 9 && r.color == theme.colors.lift(0.72);
        });
        ASSERT_EQ(chips.size(), 1u);
        // The top of the channel list, where the separator lies. The chip's own line adds 18 px,
        // the chip's height, and the "+" region 6 px below the separator has to move along with
        // it.
        double content = row.own_line ? y0() + 70 : y0() + 52;
        if (row.own_line) {
            // On its own line the chip starts at the title's x instead of being aligned right, and
            // ends step 2 above the separator.
            EXPECT_EQ(chips[0].rect, (Rect{title_x, y0() + 52 - theme.step(2), title_x + width,
                                           y0() + 70 - theme.step(2)}));
        } else {
            double x1 = left() + 316 - theme.step(3);
            EXPECT_EQ(chips[0].rect, (Rect{x1 - width, y0() + 17, x1, y0() + 35}));
        }
        auto separators = drawn.find<op::FillRect>([&](const op::FillRect& r) {
            return r.rect == Rect{left() + 68, content, left() + 316, content + 1};
        });
        EXPECT_EQ(separators.size(), 1u);
        auto add = drawn.regions_of(target::AddCategory{"ws_acme"});
        ASSERT_EQ(add.size(), 1u);
        EXPECT_DOUBLE_EQ(add[0].y0, content + 6);
        // The title never runs into the chip on a shared line.
        auto title = drawn.find<op::DrawText>([&](const op::DrawText& t) {
            return t.font_size == theme.title_font_size && t.weight == 0;
        });
        ASSERT_EQ(title.size(), 1u);
        EXPECT_DOUBLE_EQ(where(title[0]).x, title_x);
        if (!row.own_line) {
            EXPECT_LE(title_x + title[0].size.width, chips[0].rect.x0 - theme.step(2) + 0.01);
        }
    }
}

// While a channel or category is being renamed, its usual region gives way to the rename box, so a
// click there goes to the field and does not open or toggle anything.
TEST_F(sidebar_View, RowBeingRenamedPushesOnlyTheRenameBox) {
    chat().begin_rename(app::subject::Channel{"c_random"});
    Drawn drawn = draw();
    EXPECT_TRUE(drawn.regions_of(target::Channel{"c_random"}).empty());
    EXPECT_EQ(drawn.regions_of(target::FocusRename{}).size(), 1u);
    // The field shows the name at its own size; the row's 14 px name is gone.
    for (const auto& shown : drawn.texts("random")) EXPECT_NE(shown.font_size, 14);
    EXPECT_TRUE(chat().rename_input.is_focused());
    EXPECT_EQ(chat().rename_input.text(), "random");

    // The second rename starts without ending the first. It takes over: the channel's row gets its
    // region back and there is still just one rename box.
    chat().begin_rename(app::subject::Category{"cat_acme_voice"});
    drawn = draw();
    EXPECT_EQ(drawn.regions_of(target::Channel{"c_random"}).size(), 1u);
    EXPECT_TRUE(drawn.regions_of(target::CategoryToggle{"cat_acme_voice"}).empty());
    EXPECT_EQ(drawn.regions_of(target::CategoryToggle{"cat_acme_main"}).size(), 1u);
    // Its "+" still adds a channel to it.
    EXPECT_EQ(drawn.regions_of(target::AddChannel{"ws_acme", "cat_acme_voice"}).size(), 1u);
    auto box = drawn.regions_of(target::FocusRename{});
    ASSERT_EQ(box.size(), 1u);
    EXPECT_DOUBLE_EQ(box[0].x0, left() + 94 - 4);
}

// The bar is hidden only when the user is alone and not in a call. The mute and deafen buttons
// depend on the call alone, so they also show in inbox mode.
TEST_F(sidebar_View, IdentityBarShowsCallButtonsAndTheirStates) {
    struct Row {
        const char* name;
        bool alone, in_call, inbox, muted, deafened;
        bool bar;
    };
    const std::vector<Row> rows = {
        {"others, no call", false, false, false, false, false, true},
        {"alone, no call", true, false, false, false, false, false},
        {"alone in a call", true, true, false, false, false, true},
        {"muted and deafened", false, true, false, true, true, true},
        {"in a call in the inbox", false, true, true, true, false, true},
    };
    // A copy, because leave_alone() changes the chat itself. Each row puts the people back first,
    // or the rows after the "alone" ones would run without anybody else.
    const auto people = chat().people;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        chat().people = people;
        if (row.alone) leave_alone();
        chat().call_state.in_call = row.in_call;
        // The channel is set even in rows without a call, so these also check that in_call
        // decides, not a channel that is still filled in.
        chat().call_state.channel = "c_huddle";
        chat().call_state.muted = row.muted;
        chat().call_state.deafened = row.deafened;
        chat().inbox_mode = row.inbox;
        Drawn drawn = draw();

        double height = identity_bar_height();
        auto bars = drawn.find<op::FillRect>([&](const op::FillRect& r) {
            return r.rect == Rect{left() + 68, y1() - height, left() + 316, y1()} &&
                   r.color == theme().rail;
        });
        EXPECT_EQ(bars.size(), row.bar ? 1u : 0u);
        auto status = drawn.text(row.in_call ? "In voice" : "Available");
        EXPECT_EQ(status.has_value(), row.bar);

        auto mute = drawn.regions_of(target::CallMute{});
        auto deafen = drawn.regions_of(target::CallDeafen{});
        // Without a call both lists are empty, so the checks below, which read their first
        // element, have to be skipped.
        if (!row.in_call) {
            EXPECT_TRUE(mute.empty());
            EXPECT_TRUE(deafen.empty());
            continue;
        }
        ASSERT_EQ(mute.size(), 1u);
        ASSERT_EQ(deafen.size(), 1u);
        // The buttons are laid out from the right: mute ends step 3 before the column's edge and
        // deafen ends step 1 before mute. Mute is therefore the right one although it is pushed
        // first.
        EXPECT_DOUBLE_EQ(mute[0].x1, left() + 316 - theme().step(3));
        EXPECT_DOUBLE_EQ(deafen[0].x1, mute[0].x0 - theme().step(1));
        EXPECT_NEAR(mute[0].center().y, y1() - height / 2, 1e-9);
        // The buttons are the last regions, mute first.
        ASSERT_GE(drawn.regions.size(), 2u);
        EXPECT_EQ(drawn.regions[drawn.regions.size() - 2].target,
                  app::UiTarget{target::CallMute{}});
        EXPECT_EQ(drawn.regions.back().target, app::UiTarget{target::CallDeafen{}});
        EXPECT_EQ(drawn.text("🔇").has_value(), row.muted);
        EXPECT_EQ(drawn.text("🎤").has_value(), !row.muted);
        EXPECT_EQ(drawn.text("🔕").has_value(), row.deafened);
        // A button turns red only for its own state, so the red fills are matched to the button
        // regions and counted: two when muted and deafened, one when only muted, none otherwise.
        auto red = drawn.find<op::FillRoundedRect>([&](const op::FillRoundedRect& r) {
            return r.color == theme().danger && (r.rect == mute[0] || r.rect == deafen[0]);
        });
        EXPECT_EQ(red.size(), (row.muted ? 1u : 0u) + (row.deafened ? 1u : 0u));
    }
}

TEST_F(sidebar_View, RegionsFollowPaintOrderAndMissingContextHasNoButton) {
    Drawn drawn = draw();
    ASSERT_GE(drawn.regions.size(), 3u);
    EXPECT_EQ(drawn.regions[0].target, app::UiTarget{target::Inbox{}});
    EXPECT_EQ(drawn.regions[1].target, app::UiTarget{target::CurrentContext{}});
    EXPECT_EQ(drawn.regions[2].target, app::UiTarget{target::AddCategory{"ws_acme"}});
    // Each header pushes its "+" before its toggle, and rows go top to bottom.
    double last_y = -1;
    // Only rows and headers are compared, because the "+" regions and the buttons are not part of
    // the top to bottom order. Equal tops pass.
    for (const auto& region : drawn.regions) {
        if (!std::holds_alternative<target::Channel>(region.target) &&
            !std::holds_alternative<target::VoiceChannel>(region.target) &&
            !std::holds_alternative<target::CategoryToggle>(region.target))
            continue;
        EXPECT_GE(region.rect.y0, last_y);
        last_y = region.rect.y0;
    }
    // A voice channel has a target type of its own and must not also appear as a text channel, or
    // a click on it could mean two things.
    EXPECT_EQ(drawn.regions_of(target::VoiceChannel{"c_huddle"}).size(), 1u);
    EXPECT_TRUE(drawn.regions_of(target::Channel{"c_huddle"}).empty());

    // A context workspace that cannot be found takes away the context button but leaves the rail's
    // inbox button in place.
    chat().context_workspace = "ws_gone";
    drawn = draw();
    EXPECT_TRUE(drawn.regions_of(target::CurrentContext{}).empty());
    EXPECT_EQ(drawn.regions_of(target::Inbox{}).size(), 1u);
}

}  // namespace
}  // namespace sidebar_test
