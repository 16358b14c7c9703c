// Which channels and categories the sidebar lists, in what order, and where the lists stop.

#include "sidebar_fixture.hpp"

namespace sidebar_test {
namespace {

namespace target = app::target;

std::vector<std::string> toggled_categories(const Drawn& drawn) {
    std::vector<std::string> out;
    for (const auto& region : drawn.regions_of_kind<target::CategoryToggle>()) {
        out.push_back(std::get<target::CategoryToggle>(region.target).id);
    }
    return out;
}

std::vector<std::string> listed_channels(const Drawn& drawn) {
    std::vector<std::string> out;
    for (const auto& region : drawn.regions) {
        if (const auto* channel = std::get_if<target::Channel>(&region.target))
            out.push_back(channel->id);
        if (const auto* voice = std::get_if<target::VoiceChannel>(&region.target))
            out.push_back(voice->id);
    }
    return out;
}

TEST_F(sidebar_View, ManyCategoriesStopAboveTheIdentityBarsPlace) {
    for (int i = 0; i < 40; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "cat_extra_%02d", i);
        chat().categories.push_back(
            {id, "ws_acme", std::string("Extra ") + id, static_cast<std::uint32_t>(10 + i), false});
    }
    // A channel in the first extra category makes it taller than a header.
    chat().channels.push_back(
        {"c_extra", "ws_acme", "cat_extra_00", "extra", "", 0, 0, model::ChannelKind::Text, false});

    for (bool bar : {true, false}) {
        SCOPED_TRACE(bar ? "identity bar shown" : "identity bar not shown");
        if (!bar) leave_alone();
        Drawn drawn = draw();
        double limit = y1() - identity_bar_height() - theme().step(1);
        double header =
            std::max(2 * theme().step(1) + text().measure_weighted("Ag", 10.5, 2, 0).height, 24.0);

        auto shown = toggled_categories(drawn);
        ASSERT_GT(shown.size(), 3u);
        ASSERT_LT(shown.size(), 42u) << "some categories must be left out";
        // The drawn headers are the first ones in order, none starting below the line.
        std::vector<std::string> expected = {"cat_acme_main", "cat_acme_voice"};
        for (int i = 0; expected.size() < shown.size(); ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "cat_extra_%02d", i);
            expected.push_back(id);
        }
        EXPECT_EQ(shown, expected);
        auto toggles = drawn.regions_of_kind<target::CategoryToggle>();
        for (const auto& region : toggles) EXPECT_LE(region.rect.y0, limit);
        // The next header would have started below the line.
        double next = toggles.back().rect.y0 + header + 2 + 6;
        EXPECT_GT(next, limit);
        EXPECT_EQ(drawn.regions_of_kind<target::AddChannel>().size(), shown.size());
        // Nothing of the lists can be pressed where the identity bar is.
        double bottom = bar ? y1() - identity_bar_height() : y1();
        for (const auto& region : drawn.regions) {
            if (std::holds_alternative<target::CallMute>(region.target) ||
                std::holds_alternative<target::CallDeafen>(region.target))
                continue;
            EXPECT_LE(region.rect.y1, bottom);
        }
    }
}

TEST_F(sidebar_View, ChannelOfAVanishedCategoryIsListedWithoutCategory) {
    listed_channel("c_random").category = "cat_gone";
    // A category of another workspace does not hold a channel of this one either.
    listed_channel("c_frontend").category = "cat_pelk_eng";
    Drawn drawn = draw();
    auto channels = listed_channels(drawn);
    auto toggles = drawn.regions_of_kind<target::CategoryToggle>();
    ASSERT_FALSE(toggles.empty());
    for (const char* id : {"c_random", "c_frontend"}) {
        SCOPED_TRACE(id);
        auto rects = drawn.regions_of(target::Channel{id});
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_LT(rects[0].y0, toggles.front().rect.y0);
    }
    // Listed once each, and every unarchived channel of the workspace is somewhere.
    for (const auto& channel : chat().current_workspace_channels()) {
        EXPECT_EQ(std::count(channels.begin(), channels.end(), channel.id), 1) << channel.id;
    }
}

TEST_F(sidebar_View, CollapsedAndArchivedChannelsAreNotListed) {
    listed_channel("c_random").archived = true;
    for (auto& category : chat().categories) {
        if (category.id == "cat_acme_voice") category.collapsed = true;
    }
    Drawn drawn = draw();
    auto channels = listed_channels(drawn);
    EXPECT_EQ(channels, (std::vector<std::string>{"c_general", "c_crit", "c_frontend"}));
    EXPECT_TRUE(drawn.text("▸"));
    EXPECT_TRUE(drawn.text("▾"));
    EXPECT_TRUE(drawn.text("VOICE"));
    EXPECT_FALSE(drawn.text("Nora Holt")) << "members of a collapsed category's call are hidden";
}

TEST_F(sidebar_View, CurrentTextChannelIsHighlightedAndUnreadShowBadges) {
    listed_channel("c_general").unread = 7;
    Drawn drawn = draw();
    auto crit = drawn.regions_of(target::Channel{"c_crit"});
    ASSERT_EQ(crit.size(), 1u);
    auto lifted = drawn.find<op::FillRoundedRect>(
        [&](const op::FillRoundedRect& r) { return r.rect == crit[0]; });
    ASSERT_EQ(lifted.size(), 1u);
    EXPECT_EQ(lifted[0].color, theme().colors.lift(0.72));

    auto name = drawn.text("general");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->weight, 2);
    EXPECT_EQ(name->color, theme().text);
    auto random = drawn.text("random");
    ASSERT_TRUE(random);
    EXPECT_EQ(random->weight, 0);
    EXPECT_EQ(random->color, theme().muted_text);
    // The row's badge at 11 px besides the rail's total at 9 px.
    auto counts = drawn.texts("7");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].font_size, 9);
    EXPECT_EQ(counts[1].font_size, 11);
    EXPECT_EQ(counts[1].color, (Color{1, 1, 1, 1}));
}

TEST_F(sidebar_View, InboxListsTextChannelsByWorkspaceNameThenUnread) {
    chat().inbox_mode = true;
    for (auto& channel : chat().channels) channel.unread = 0;
    listed_channel("c_releases").unread = 3;
    listed_channel("c_compositor").unread = 3;
    listed_channel("c_random").unread = 120;
    // "Weekend Jam" keeps only archived text channels: it is left out.
    listed_channel("c_ideas").archived = true;
    listed_channel("c_music").archived = true;
    // Renamed so that name order differs from the workspaces' own order.
    for (auto& workspace : chat().workspaces) {
        if (workspace.id == "ws_pelk") workspace.name = "Aaa Pelk";
    }
    Drawn drawn = draw();

    EXPECT_EQ(listed_channels(drawn),
              (std::vector<std::string>{"c_compositor", "c_releases", "c_kernel", "c_fssync",
                                        "c_random", "c_general", "c_crit", "c_frontend"}));
    auto alpha = drawn.text("AAA PELK");
    auto acme = drawn.text("ACME DESIGN");
    ASSERT_TRUE(alpha);
    ASSERT_TRUE(acme);
    EXPECT_LT(where(*alpha).y, where(*acme).y);
    EXPECT_FALSE(drawn.text("WEEKEND JAM"));
    EXPECT_TRUE(drawn.text("Inbox"));
    EXPECT_TRUE(drawn.regions_of_kind<target::AddCategory>().empty());
    EXPECT_TRUE(drawn.regions_of_kind<target::CategoryToggle>().empty());
    EXPECT_TRUE(drawn.text("120")) << "channel badges show the whole count";

    // The rail shows inbox mode: the inbox button filled with the accent.
    auto inbox = drawn.find<op::FillRoundedRect>([&](const op::FillRoundedRect& r) {
        return r.rect == Rect{left() + 10, y0() + 16, left() + 58, y0() + 64};
    });
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].color, theme().accent);

    // Rows are full width and the current channel's "#" is on-accent.
    auto crit = drawn.regions_of(target::Channel{"c_crit"});
    ASSERT_EQ(crit.size(), 1u);
    EXPECT_EQ(crit[0].x0, left() + 76);
    EXPECT_EQ(crit[0].x1, left() + 308);
    auto on_accent = drawn.find<op::DrawText>(
        [&](const op::DrawText& t) { return t.text == "#" && t.color == theme().on_accent; });
    EXPECT_EQ(on_accent.size(), 1u);
}

TEST_F(sidebar_View, InboxShowsTheRenameBoxInPlaceOfTheRow) {
    chat().inbox_mode = true;
    chat().begin_rename(app::subject::Channel{"c_kernel"});
    Drawn drawn = draw();
    EXPECT_TRUE(drawn.regions_of(target::Channel{"c_kernel"}).empty());
    EXPECT_EQ(drawn.regions_of(target::FocusRename{}).size(), 1u);
    EXPECT_EQ(drawn.regions_of(target::Channel{"c_compositor"}).size(), 1u);
}

}  // namespace
}  // namespace sidebar_test
