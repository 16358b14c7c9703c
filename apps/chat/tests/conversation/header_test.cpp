/*
 * Draws the header and conversation into a recording scene and checks the texts, hit regions and
 * positions that come out. Each test starts from a hand-filled app, changes its fields, calls
 * draw() and reads the frame, which holds the latest draw alone. No host takes part, so a changed
 * field shows only after another draw().
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "fixture.hpp"
#include "test_support/skip.hpp"

namespace {

using conversation_test::Frame;
using conversation_test::make_app;
namespace target = app::target;

struct conversation_Header : ::testing::Test {
    std::unique_ptr<app::ChatApp> app = make_app();
    Frame frame;
    void draw() {
        // Without this, texts of an earlier draw would still satisfy drew() and old regions would
        // pile up, so the checks for absence would fail.
        frame.clear();
        auto canvas = frame.canvas();
        views::ConversationTools tools{app->conversation_cache, app->edit_input};
        if (auto found = views::draw_header_and_conversation(*app, tools, canvas)) {
            app->apply_conversation_scroll(*found);
        }
    }
};

TEST_F(conversation_Header, ChipsFollowTheTitleWhenOtherPeopleAreAround) {
    draw();
    EXPECT_TRUE(frame.drew("general"));
    EXPECT_TRUE(frame.drew("Everything"));
    EXPECT_TRUE(frame.drew("📹 Call"));
    EXPECT_TRUE(frame.drew("👥 3"));
    ASSERT_GE(frame.regions.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<target::StartCall>(frame.regions[0].target));
    EXPECT_TRUE(std::holds_alternative<target::ToggleRightFlap>(frame.regions[1].target));
    pelk_ui::Rect header = app->header_rect();
    // Chips are placed from the right edge inwards: the call chip ends four theme steps before the
    // header does, and the people chip ends two steps left of the call chip.
    EXPECT_DOUBLE_EQ(frame.regions[0].rect.x1, header.x1 - frame.theme.step(4));
    EXPECT_DOUBLE_EQ(frame.regions[1].rect.x1, frame.regions[0].rect.x0 - frame.theme.step(2));
    EXPECT_DOUBLE_EQ(frame.regions[0].rect.height(), frame.theme.control_height);

    app->call_state.in_call = true;
    draw();
    EXPECT_TRUE(frame.drew("● In call"));

    // Alone in a call: the call chip alone, the way back to the collapsed call.
    app->people = {conversation_test::person("u_me", "Me")};
    draw();
    EXPECT_EQ(frame.regions_of<target::StartCall>().size(), 1u);
    EXPECT_TRUE(frame.regions_of<target::ToggleRightFlap>().empty());

    // Alone outside a call: no chips.
    app->call_state.in_call = false;
    draw();
    EXPECT_TRUE(frame.regions_of<target::StartCall>().empty());
    EXPECT_FALSE(frame.drew("📹 Call"));
}

TEST_F(conversation_Header, TheSubtitleNeedsFortyEightUnitsOfRoom) {
    app->channels[0].name = std::string(200, 'n');
    draw();
    EXPECT_FALSE(frame.drew("Everything"));
}

TEST_F(conversation_Header, InboxModeNamesTheWorkspace) {
    app->inbox_mode = true;
    draw();
    EXPECT_TRUE(frame.drew("Acme · Everything"));
    // Without a topic the subtitle falls back to the workspace, and with no workspace entry to a
    // fixed name.
    app->channels[0].topic.clear();
    draw();
    EXPECT_TRUE(frame.drew("From Acme"));
    app->workspaces.clear();
    draw();
    EXPECT_TRUE(frame.drew("From Pelk workspace"));
}

TEST_F(conversation_Header, AMissingChannelDrawsOnlyThePrefixAndAVoiceChannelItsSpeaker) {
    app->current_channel = "c_gone";
    draw();
    EXPECT_TRUE(frame.drew("#"));
    EXPECT_FALSE(frame.drew("general"));
    app->current_channel = "c_main";
    app->channels[0].kind = model::ChannelKind::Voice;
    draw();
    EXPECT_TRUE(frame.drew("🔊"));
}

TEST_F(conversation_Header, TheTitleLeavesRoomForTheNavigationButtonWhenTheSidebarIsClosed) {
    // Finds the first "#" and maps its origin through the op's transform, so that it can be
    // compared with header_rect(); -1 means none was drawn.
    auto prefix_x = [&]() -> double {
        for (const auto& drawn : frame.scene.ops()) {
            if (const auto* t = std::get_if<pelk_ui::surface::op::DrawText>(&drawn);
                t && t->text == "#") {
                return t->transform.apply(t->origin).x;
            }
        }
        return -1;
    };
    draw();
    double open = prefix_x() - app->header_rect().x0;
    // Closing the sidebar may move the header, so header_rect() is read anew for each offset; the
    // offset grows from 18 to 54, which leaves 36 units for the button.
    app->navigation_toggle.user_override = false;
    draw();
    double closed = prefix_x() - app->header_rect().x0;
    EXPECT_DOUBLE_EQ(open, 18);
    EXPECT_DOUBLE_EQ(closed, 54);
}

// A bold title that fits at the regular weight but not at its own must still be cut whole: a
// prefix of the name, "…" after it, valid UTF-8, within the room.
TEST_F(conversation_Header, ATitleTooWideOnlyInBoldIsCutAtWholeCharactersWithAnEllipsis) {
    // The tail mixes three-byte and two-byte characters, so a cut at an arbitrary byte there could
    // split one.
    const std::string name = "Quarterly planning for the northern team in the big room €é€é€é";
    double regular = frame.text.measure(name, 17).width;
    double bold = frame.text.measure_weighted(name, 17, 3, 0).width;
    if (!(bold > regular + 2)) PELK_SKIP() << "the test fonts draw bold no wider";
    app->people = {conversation_test::person("u_me", "Me")};  // no chips
    app->channels[0].name = name;
    app->channels[0].topic.clear();
    // Halfway between the two widths: with 500 regular and 520 bold, 510 fits the first and not
    // the second. The skip above keeps more than one unit on both sides.
    double room = (regular + bold) / 2;
    double name_x = app->header_rect().x0 + 18 + 22;
    app->app_rect.x1 = name_x + room + 12;
    draw();
    std::optional<std::string> drawn;
    for (const auto& text : frame.scene.texts()) {
        if (text.rfind("Quarterly", 0) == 0) drawn = std::string(text);
    }
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(base::is_valid_utf8(*drawn));
    const std::string ellipsis = "…";
    // A lone ellipsis fails here, and the size subtractions below cannot wrap.
    ASSERT_GT(drawn->size(), ellipsis.size());
    EXPECT_EQ(drawn->substr(drawn->size() - ellipsis.size()), ellipsis);
    std::string kept = drawn->substr(0, drawn->size() - ellipsis.size());
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << *drawn;
    EXPECT_LE(frame.text.measure_weighted(*drawn, 17, 3, 0).width, room);
}

}  // namespace
