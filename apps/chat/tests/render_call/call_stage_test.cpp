// The expanded call through the headless host: who the tiles are and in which order, the
// control bar's labels, presses and hit regions, what the stage paints and what it hides.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/state/call_tile.hpp"
#include "call_fixture.hpp"
#include "doc/readers.hpp"
#include "pelk_ui/surface.hpp"
#include "render_call/call_controls.hpp"
#include "render_call/call_geometry.hpp"
#include "render_call/call_stage.hpp"

namespace {

using app::CallTile;
using call_test::Call;
namespace tg = app::target;

// Order and flags read the same members differently: a member whose talking flag is set sorts
// early even when muted, while the tile's own speaking flag needs talking without mute. The
// members are added out of order so that the sort has work to do.
TEST(rendercall_Tiles, TheLocalUserComesFirstThenTalkingMembersThenTheRestById) {
    Call call;
    call.put_member("u_zed", true, false);
    call.put_member("u_bob", false, false, true);
    call.put_member("u_amy", false, true);
    call.put_member("u_kit", true, true);  // talking while muted does not count as speaking
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.app().call_state.muted = true;
    call.app().call_state.audio_only = true;
    call.frame();

    // Each row is the id, then speaking, muted, audio only and sharing. u_kit and u_zed both have
    // the talking flag, so they follow u_me in id order; u_kit is muted and therefore reads false
    // for speaking. u_amy and u_bob are silent and come last, again by id.
    const std::vector<CallTile> expected = {
        {"u_me", false, true, true, false},   {"u_kit", false, true, false, false},
        {"u_zed", true, false, false, false}, {"u_amy", false, true, false, false},
        {"u_bob", false, false, true, false},
    };
    EXPECT_EQ(call.app().call_tiles(), expected);
    EXPECT_FALSE(call.app().featured_participant());
}

TEST(rendercall_Tiles, ASharingMemberIsFeaturedUnlessTheLocalUserShares) {
    Call call;
    call.put_member("u_bob", false, false);
    call.put_member("u_amy", false, false, false, true);
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.frame();
    EXPECT_EQ(call.app().featured_participant(), std::optional<std::string>("u_amy"));
    EXPECT_TRUE(call.app().call_layout().featured());

    // No frame runs after this change, so the answer has to be worked out from the state at the
    // time of the call. u_amy is still sharing, which makes this the case of two sharers: the
    // local user wins.
    call.app().call_state.sharing = true;
    EXPECT_EQ(call.app().featured_participant(), std::optional<std::string>("u_me"));
}

TEST(rendercall_Controls, LabelsAndFlagsFollowTheCallStateAndPermission) {
    // The two vectors run parallel to the bar: index 0 is mute, 1 deafen, 2 audio only, 3 share, 4
    // collapse and 5 leave. A change to the order or number of controls has to be made in both,
    // and in the target list in the loop as well.
    struct Row {
        const char* name;
        bool muted, deafened, audio_only, sharing, writable;
        std::vector<std::string> labels;
        std::vector<bool> active;
    };
    // A set flag changes the label for mute, deafen and share, but audio only keeps its text and
    // shows its state through the active flag alone. Collapse and leave are never active. The read
    // only rows repeat the plain and sharing ones, since permission must not alter labels or
    // active flags.
    const Row rows[] = {
        {"plain",
         false,
         false,
         false,
         false,
         true,
         {"Mute", "Deafen", "Audio only", "Share screen", "Collapse", "Leave"},
         {false, false, false, false, false, false}},
        {"muted",
         true,
         false,
         false,
         false,
         true,
         {"Unmute", "Deafen", "Audio only", "Share screen", "Collapse", "Leave"},
         {true, false, false, false, false, false}},
        {"deafened",
         true,
         true,
         false,
         false,
         true,
         {"Unmute", "Undeafen", "Audio only", "Share screen", "Collapse", "Leave"},
         {true, true, false, false, false, false}},
        {"audio only",
         false,
         false,
         true,
         false,
         true,
         {"Mute", "Deafen", "Audio only", "Share screen", "Collapse", "Leave"},
         {false, false, true, false, false, false}},
        {"sharing",
         false,
         false,
         false,
         true,
         true,
         {"Mute", "Deafen", "Audio only", "Stop sharing", "Collapse", "Leave"},
         {false, false, false, true, false, false}},
        {"read only",
         false,
         false,
         false,
         false,
         false,
         {"Mute", "Deafen", "Audio only", "Share screen", "Collapse", "Leave"},
         {false, false, false, false, false, false}},
        {"read only while sharing",
         false,
         false,
         false,
         true,
         false,
         {"Mute", "Deafen", "Audio only", "Stop sharing", "Collapse", "Leave"},
         {false, false, false, true, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Call call;
        call.activate(tg::VoiceChannel{"c_lounge"});
        auto& state = call.app().call_state;
        state.expanded = true;
        state.muted = row.muted;
        state.deafened = row.deafened;
        state.audio_only = row.audio_only;
        state.sharing = row.sharing;
        if (!row.writable)
            call.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
        call.frame();

        app::CallControlBar bar = app::draw_call_controls(call.app());
        const std::vector<app::UiTarget> targets = {tg::CallMute{},      tg::CallDeafen{},
                                                    tg::CallAudioOnly{}, tg::CallShareScreen{},
                                                    tg::CallExpand{},    tg::CallLeave{}};
        ASSERT_EQ(bar.controls.size(), targets.size());
        for (std::size_t i = 0; i < bar.controls.size(); ++i) {
            const app::CallControl& control = bar.controls[i];
            SCOPED_TRACE(control.label);
            EXPECT_EQ(control.label, row.labels[i]);
            EXPECT_EQ(control.active, row.active[i]);
            EXPECT_EQ(control.danger, i == 5);
            EXPECT_EQ(control.target, targets[i]);
            // Collapse, leave and stopping a share never need permission; a disabled control
            // cannot be pressed.
            bool enabled = row.writable || i >= 4 || (i == 3 && row.sharing);
            // Read only without a share leaves indices 4 and 5 enabled; read only while sharing
            // adds index 3, as that press would stop the share. With write permission the first
            // term alone enables all six.
            EXPECT_EQ(control.enabled, enabled);
            auto region = call.region_of(control.target);
            // Being disabled is enforced by registering no hit region, so a press has nothing to
            // land on; an enabled control's region must match its rectangle in the bar exactly.
            EXPECT_EQ(region.has_value(), enabled);
            if (region) {
                EXPECT_EQ(*region, control.rect);
            }
        }
    }
}

// One call goes through its whole life by presses, so the steps depend on each other's outcome.
// Each press is asserted first: if it finds no region, the checks after it would say nothing about
// the control.
TEST(rendercall_Controls, TheBarMutesDeafensTurnsTheCameraOffCollapsesAndLeaves) {
    Call call;
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.frame();
    auto& state = call.app().call_state;
    EXPECT_FALSE(state.expanded);  // a call joined from the window floats over it
    ASSERT_TRUE(call.click(tg::CallExpand{}));
    ASSERT_TRUE(state.expanded);
    // Reads the local user's entry from the document anew on each call, so a check sees what the
    // last press wrote and not an earlier copy. The result is empty once the user is no longer in
    // the channel, which the end of the test relies on.
    auto me = [&] {
        for (auto& m : doc::read_voice_members(call.doc(), "c_lounge")) {
            if (m.user == "u_me") return std::optional<doc::VoiceMember>(m);
        }
        return std::optional<doc::VoiceMember>();
    };

    ASSERT_TRUE(call.click(tg::CallMute{}));
    EXPECT_TRUE(state.muted);
    EXPECT_TRUE(me()->muted);
    ASSERT_TRUE(call.click(tg::CallDeafen{}));
    EXPECT_TRUE(me()->deafened);
    ASSERT_TRUE(call.click(tg::CallAudioOnly{}));
    EXPECT_TRUE(me()->audio_only);

    ASSERT_TRUE(call.click(tg::CallExpand{}));
    EXPECT_FALSE(state.expanded);
    EXPECT_TRUE(state.in_call);
    // Collapsed, the header's call chip is the way back, even alone in the workspace.
    ASSERT_TRUE(call.click(tg::StartCall{}));
    EXPECT_TRUE(state.expanded);

    ASSERT_TRUE(call.click(tg::CallLeave{}));
    EXPECT_FALSE(state.in_call);
    EXPECT_FALSE(me().has_value());
    ASSERT_TRUE(call.app().action_host.last_action.has_value());
    // The text is compared in full, so the action name, the field order and the channel and user
    // ids are all fixed by this test. It also requires leaving to be the last action recorded.
    EXPECT_EQ(call.app().action_host.last_action->payload_text(),
              R"({"LeaveCall":{"channel":"c_lounge","user":"u_me"}})");
    EXPECT_FALSE(call.region_of(tg::CallLeave{}));
}

TEST(rendercall_Controls, TheHeaderChipExpandsACollapsedCallWithoutWritePermission) {
    Call call;
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.app().call_state.expanded = false;
    call.host().set_permissions(pelk_ui::permissions::PermissionContext::read_only());
    call.frame();
    ASSERT_TRUE(call.click(tg::StartCall{}));
    EXPECT_TRUE(call.app().call_state.expanded);
}

TEST(rendercall_Stage, NothingUnderTheStageCanBePressed) {
    Call call(call_test::scene_app("call"));
    ASSERT_TRUE(call.app().call_state.expanded);
    ASSERT_FALSE(call.app().hit_regions.empty());
    // The list is checked against the six bar targets instead of against known chat targets, so a
    // chat region of a new kind that stays registered under the stage fails too.
    for (const auto& region : call.app().hit_regions) {
        EXPECT_TRUE(std::holds_alternative<tg::CallMute>(region.target) ||
                    std::holds_alternative<tg::CallDeafen>(region.target) ||
                    std::holds_alternative<tg::CallAudioOnly>(region.target) ||
                    std::holds_alternative<tg::CallShareScreen>(region.target) ||
                    std::holds_alternative<tg::CallExpand>(region.target) ||
                    std::holds_alternative<tg::CallLeave>(region.target))
            << "a region of target kind " << region.target.index() << " lies under the stage";
    }
}

TEST(rendercall_Stage, ANarrowWindowPutsTheControlsOnTwoRowsAndTheStageAboveThem) {
    Call call(call_test::scene_app("call"), {360, 700});
    app::CallControlBar bar = app::draw_call_controls(call.app());
    std::vector<double> tops;
    for (const auto& control : bar.controls) {
        // Controls in one row share the same y0 exactly, so plain equality is enough to collect
        // one entry for each row.
        if (std::find(tops.begin(), tops.end(), control.rect.y0) == tops.end())
            tops.push_back(control.rect.y0);
    }
    EXPECT_EQ(tops.size(), 2u);
    // The stage ends 14 above the bar's top, and no tile may reach below that edge; the 1e-9 only
    // absorbs floating-point rounding.
    EXPECT_DOUBLE_EQ(call.app().call_stage_rect().y1, bar.rect.y0 - 14);
    for (const auto& tile : call.app().call_layout().tiles)
        EXPECT_LE(tile.y1, bar.rect.y0 - 14 + 1e-9);
}

// The device pixel as 8-bit channels, for comparisons that survive rounding.
std::array<int, 3> rgb(const pelk_ui::testing::TestHost& host, double x, double y) {
    auto c = host.pixel(static_cast<int>(x), static_cast<int>(y));
    if (!c) return {-1, -1, -1};
    return {static_cast<int>(std::lround(c->r * 255)), static_cast<int>(std::lround(c->g * 255)),
            static_cast<int>(std::lround(c->b * 255))};
}

std::array<int, 3> rgb(const pelk_ui::Color& c) {
    return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
            static_cast<int>(std::lround(c.b * 255))};
}

// Allows a difference of 2 in each channel separately: 100 against 102 matches, 100 against 103
// does not, and one channel too far off is enough to fail.
bool near(std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 2) return false;
    }
    return true;
}

TEST(rendercall_Scenes, CallAndSharePaintAStageWithTilesWhereTheLayoutPutsThem) {
    Call chat_only(call_test::scene_app("compact"));
    const auto theme = pelk_ui::theme::Theme::dark();
    for (const char* scene : {"call", "share"}) {
        SCOPED_TRACE(scene);
        auto chat = call_test::scene_app(scene);
        // No camera: a self view picture arriving mid-test would cover the local tile's fill.
        chat->call_state.audio_only = true;
        Call call(std::move(chat));
        app::CallLayout layout = call.app().call_layout();
        ASSERT_EQ(layout.tiles.size(), 4u);  // the local user and the three demo members
        EXPECT_EQ(layout.featured(), std::string_view(scene) == "share");

        // A tile's fill shows just inside its corner; the backdrop shows between tiles.
        for (const auto& tile : layout.tiles) {
            EXPECT_TRUE(near(rgb(call.host(), tile.x0 + 16, tile.y0 + 16), rgb(theme.button_fill)))
                << "tile at " << tile.x0 << "," << tile.y0;
        }
        const auto& a = layout.tiles[0];
        const auto& b = layout.tiles[1];
        // The probe sits halfway between the right edge of the first tile and the left edge of the
        // second, at the first one's middle height. It lands on the backdrop only if the layout
        // puts these two side by side.
        auto gap = rgb(call.host(), (a.x1 + b.x0) / 2, a.center().y);
        EXPECT_FALSE(near(gap, rgb(theme.button_fill)));
        if (layout.featured_stage) {
            const auto& stage = *layout.featured_stage;
            EXPECT_TRUE(near(rgb(call.host(), stage.x0 + 30, stage.y1 - 30), rgb(theme.panel)));
        }

        // Most of the window differs from the chat alone.
        int differing = 0, probes = 0;
        for (int y = 20; y < 800; y += 40) {
            for (int x = 20; x < 1280; x += 40) {
                ++probes;
                if (!near(rgb(call.host(), x, y), rgb(chat_only.host(), x, y))) ++differing;
            }
        }
        EXPECT_GT(differing, probes / 2);
    }
}

// Every image a frame drew, by id.
std::vector<std::uint64_t> drawn_images(app::ChatApp& chat) {
    // Draws one frame into a recording instead of pixels, so the test can ask which images were
    // used without having to find them in a picture.
    pelk_ui::text_render::TextRenderer text;
    pelk_ui::surface::RecordingScene scene;
    auto theme = pelk_ui::theme::Theme::dark();
    pelk_ui::widget::PaintContext context{scene,
                                          text,
                                          theme,
                                          pelk_ui::Affine::identity(),
                                          1.0f,
                                          {1280, 800},
                                          pelk_ui::widget::Instant{} + std::chrono::hours(1)};
    chat.draw(context);
    std::vector<std::uint64_t> ids;
    for (const auto& op : scene.ops()) {
        if (const auto* image = std::get_if<pelk_ui::surface::op::DrawImage>(&op))
            ids.push_back(image->image_id);
    }
    return ids;
}

pelk_ui::surface::ImageHandle picture() {
    std::vector<std::uint8_t> rgba(16 * 12 * 4, 200);
    return pelk_ui::surface::PaintImage::from_rgba(16, 12, rgba);
}

TEST(rendercall_Stage, CameraPicturesShowOnlyWhileTheirCameraIsOn) {
    Call call(call_test::scene_app("call"));
    app::ChatApp& chat = call.app();
    // The demo's Nora has her camera on, Juno is audio only: a picture she sent before turning
    // the camera off stays in the map and must not show.
    auto nora = picture(), juno = picture();
    chat.camera_frames["u_nora"] = nora;
    chat.camera_frames["u_juno"] = juno;
    std::vector<std::uint8_t> self(8 * 6 * 4, 90);
    ASSERT_TRUE(chat.video_player.show_picture(8, 6, self));
    std::uint64_t self_id = chat.video_player.picture()->id;

    auto ids = drawn_images(chat);
    // ids is captured by reference, so the lambda answers for the new frame once ids is assigned
    // again.
    auto drew = [&](std::uint64_t id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(drew(nora->id));
    EXPECT_FALSE(drew(juno->id));
    EXPECT_TRUE(drew(self_id));
    EXPECT_EQ(chat.video_player.rect(), chat.expanded_call_rect());

    // Only the flag changes between the two frames: the local picture has to disappear without the
    // test taking it from the player.
    chat.call_state.audio_only = true;
    ids = drawn_images(chat);
    EXPECT_FALSE(drew(self_id));
}

TEST(rendercall_Roster, TheRosterAnimatesTowardItsTargetAndAPinnedValueStays) {
    Call call;
    call.activate(tg::VoiceChannel{"c_lounge"});
    call.frame();
    auto& roster = call.app().call_state.roster;
    EXPECT_EQ(roster.value, 1);
    EXPECT_FALSE(roster.animating);

    call.activate(tg::CallParticipantsToggle{});
    // After the toggle this frame must have the movement under way. The host's clock is then moved
    // by hand, and it takes one more frame to bring the value to its end.
    call.frame();
    EXPECT_TRUE(roster.animating);
    EXPECT_TRUE(call.app().needs_animation_frame());
    call.host().advance(std::chrono::seconds(2));
    call.frame();
    EXPECT_EQ(roster.value, 0);
    EXPECT_FALSE(roster.animating);

    // Thirteen tiles close it even while shown.
    call.activate(tg::CallParticipantsToggle{});
    for (int i = 0; i < 12; ++i) call.put_member("u_" + std::to_string(10 + i), false, false);
    call.frame();
    call.host().advance(std::chrono::seconds(2));
    call.frame();
    EXPECT_EQ(call.app().call_tiles().size(), 13u);
    EXPECT_EQ(roster.value, 0);

    // The fields are the value, the animating flag and the pin. The target is still 0 here, so
    // without the pin the frame would set off toward it.
    roster = {0.25, false, true};
    call.frame();
    EXPECT_EQ(roster.value, 0.25);
}

// Skipping the chat's pixels is only sound where the backdrop lands on every device pixel.
TEST(rendercall_Backdrop, TheChatIsHiddenOnlyWhereTheOpaqueBackdropCoversTheWholeWindow) {
    Call call(call_test::scene_app("call"));
    app::ChatApp& chat = call.app();
    // A copy, because the loop overwrites the app's own rectangle and the last row is built from
    // the original edges.
    const pelk_ui::Rect window = chat.app_rect;
    pelk_ui::surface::RecordingScene scene;
    pelk_ui::text_render::TextRenderer text;
    struct Row {
        const char* name;
        bool expanded;
        float background_alpha;
        pelk_ui::Affine transform;
        pelk_ui::Rect app_rect;
        bool hidden;
    };
    // The first two rows meet every condition; each later row breaks exactly one. The translation
    // by 0.5 leaves the first pixel column half covered, and the shortened rectangle leaves a
    // strip 1 wide at the right, so chat pixels would be needed in both.
    const Row rows[] = {
        {"expanded over the window", true, 1, pelk_ui::Affine::identity(), window, true},
        {"expanded at scale 2", true, 1, pelk_ui::Affine::scale(2), window, true},
        {"collapsed", false, 1, pelk_ui::Affine::identity(), window, false},
        {"a translucent background", true, 0.9f, pelk_ui::Affine::identity(), window, false},
        {"a shifted transform", true, 1, pelk_ui::Affine::translate(0.5, 0), window, false},
        {"an app rectangle short of the window",
         true,
         1,
         pelk_ui::Affine::identity(),
         {window.x0, window.y0, window.x1 - 1, window.y1},
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chat.call_state.expanded = row.expanded;
        chat.app_rect = row.app_rect;
        pelk_ui::theme::Theme theme = pelk_ui::theme::Theme::dark();
        theme.window_background.a = row.background_alpha;
        pelk_ui::widget::PaintContext context{
            scene, text, theme, row.transform, 1.0f, {window.width(), window.height()}, {}};
        EXPECT_EQ(app::expanded_call_hides_window(chat, context), row.hidden);
    }
}

TEST(rendercall_Backdrop, TheOneFillGivesThePixelsOfTheScrimOverTheBackground) {
    // A second pair of colours after the first: a kept result must not outlive its colours.
    pelk_ui::theme::Theme pale = pelk_ui::theme::Theme::dark();
    // With these colours the red channel of the layered fill is 0x10 at alpha 0x66 over 0xf4, that
    // is 16 * 0.4 + 244 * 0.6 = 152.8, or about 153. The single fill has to arrive at the same
    // number.
    pale.window_background = pelk_ui::Color::rgb8(0xf4, 0xf3, 0xf6);
    pale.scrim = pelk_ui::Color::rgba8(0x10, 0x20, 0x30, 0x66);
    for (const auto& theme : {pelk_ui::theme::Theme::dark(), pale}) {
        SCOPED_TRACE(theme.window_background.r);
        // The two pixels start out different, so a fill that left its old value in place would
        // show up as a mismatch.
        std::uint32_t layered = 0x12345678, single = 0x9abcdef0;
        {
            // The scene draws straight into the integer as a picture of one pixel with a stride of
            // 4 bytes. It goes out of scope before the comparison, since Cairo may hold back
            // drawing until its surface is flushed or finished.
            pelk_ui::surface::CairoScene scene(reinterpret_cast<std::uint8_t*>(&layered), 1, 1, 4);
            scene.fill_rect(pelk_ui::Affine::identity(), {0, 0, 1, 1}, theme.window_background);
            scene.fill_rect(pelk_ui::Affine::identity(), {0, 0, 1, 1}, theme.scrim);
        }
        {
            pelk_ui::surface::CairoScene scene(reinterpret_cast<std::uint8_t*>(&single), 1, 1, 4);
            scene.fill_rect(pelk_ui::Affine::identity(), {0, 0, 1, 1},
                            app::expanded_call_backdrop(theme));
        }
        // Exact equality, with no allowance for rounding: the one fill stands in for the two
        // layers, so it must match their blend in every bit.
        EXPECT_EQ(single, layered);
    }
}

}  // namespace
