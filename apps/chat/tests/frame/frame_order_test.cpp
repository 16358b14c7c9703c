// ChatApp::draw into a recording scene: the frame's regions, backdrops, the navigation button,
// the focus ring, the tooltip and the call control measurements.

#include <chrono>

#include <gtest/gtest.h>

#include "frame_fixture.hpp"
#include "pelk_ui/theme.hpp"

namespace {

using app::ChatApp;
using frame_test::Drawing;
using frame_test::regions_of;
using pelk_ui::Rect;
namespace op = pelk_ui::surface::op;
using namespace std::chrono_literals;

// The screenshot app starts with a thread open, and a thread changes which panes a given width has
// room for. Clearing it makes the window width alone decide.
std::unique_ptr<ChatApp> bare_app() {
    auto chat = ChatApp::new_for_screenshot();
    chat->thread_parent.reset();
    return chat;
}

// Draws frames 20 ms apart until the panes rest.
void settle(ChatApp& chat, Drawing& d, Rect rect) {
    // 100 frames of 20 ms give the panes two seconds. Running out of frames is not reported, so a
    // caller that depends on the final position has to check it.
    for (int i = 0; i < 100; ++i) {
        d.now += 20ms;
        d.draw(chat, rect);
        if (!chat.panes_animating) return;
    }
}

// Keeps the paint order, so the last element is the stroke painted on top of the others.
std::vector<op::StrokeRoundedRect> strokes(const pelk_ui::surface::RecordingScene& scene) {
    std::vector<op::StrokeRoundedRect> out;
    for (const auto& o : scene.ops()) {
        if (const auto* s = std::get_if<op::StrokeRoundedRect>(&o)) out.push_back(*s);
    }
    return out;
}

// Matches a whole recorded text, not a part of one.
bool drew_text(const pelk_ui::surface::RecordingScene& scene, std::string_view text) {
    auto texts = scene.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(frame_Order, TheFrameReplacesTheRegionsWithExactlyItsOwn) {
    auto chat = bare_app();
    Drawing d;
    // Plants a leftover region at a place the layout would not use, so that it can be recognised
    // if the draw keeps it.
    chat->hit_regions = {{Rect{1, 1, 2, 2}, app::target::Send{}}};
    d.draw(*chat, {0, 0, 700, 800});
    EXPECT_TRUE(regions_of<app::target::Send>(chat->hit_regions).empty() ||
                regions_of<app::target::Send>(chat->hit_regions)[0].rect != (Rect{1, 1, 2, 2}));
    auto first = chat->hit_regions;
    // The same input drawn twice must give the same list; appending would double it.
    d.draw(*chat, {0, 0, 700, 800});
    EXPECT_EQ(chat->hit_regions, first);  // rebuilt, not appended to
}

TEST(frame_Order, ThePaneBackdropLiesAboveEverythingPaintedBeforeIt) {
    auto chat = bare_app();
    Drawing d;
    Rect window{0, 0, 900, 800};
    d.draw(*chat, window);
    // Toggled after a first draw at this width, so that the narrow_details passed in belongs to a
    // 900-unit window.
    chat->details_toggle.toggle(chat->narrow_details);
    settle(*chat, d, window);
    // The pane must be fully open, because the scrim's alpha below is only 0.55 of its own when
    // this value is 1.
    ASSERT_EQ(chat->details_toggle.value, 1.0);

    auto backdrops = regions_of<app::target::Dismiss>(chat->hit_regions);
    ASSERT_EQ(backdrops.size(), 1u);
    // The backdrop covers the whole window, including the part under the pane.
    EXPECT_EQ(backdrops[0].rect, window);
    // Left of the sliding pane, over the header and the conversation, the backdrop is on top.
    for (pelk_ui::Point at :
         {pelk_ui::Point{400, 30}, pelk_ui::Point{400, 400}, pelk_ui::Point{400, 760}}) {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        // Regions overlap here, so the result depends on their order: a header or message region
        // added after the backdrop would win and the click would not close the pane.
        auto hit = chat->hit_test(at.x, at.y);
        ASSERT_TRUE(hit.has_value());
        EXPECT_TRUE(std::holds_alternative<app::target::Dismiss>(*hit));
    }
    // The scrim at its own alpha × 0.55 × the pane's value.
    auto scrim = pelk_ui::theme::Theme::dark().scrim;
    bool found = false;
    for (const auto& o : d.scene.ops()) {
        const auto* fill = std::get_if<op::FillRect>(&o);
        // The alpha test leaves out a full-strength fill of the same size and colour. The loop
        // does not stop at the first match, so each fill that passes the filter must have the
        // expected alpha.
        if (fill && fill->rect == window && fill->color.r == scrim.r && fill->color.a < scrim.a) {
            EXPECT_FLOAT_EQ(fill->color.a, static_cast<float>(scrim.a * 0.55));
            found = true;
        }
    }
    // Without this the test would pass if no scrim were painted at all.
    EXPECT_TRUE(found);
}

TEST(frame_Order, TheNavigationButtonShowsWhereTheSidebarIsAway) {
    struct Row {
        const char* name;
        double width;
        bool thread;
        bool close_sidebar;
        bool drawn;
    };
    // At 900 only the details are narrow and the sidebar still has its place, so no button is
    // needed. At 700 the sidebar is away and the button appears, unless a thread is open. At 1280
    // it appears only once the user has closed the sidebar.
    const Row rows[] = {
        {"narrow window", 700, false, false, true},
        {"wide window, sidebar open", 1280, false, false, false},
        {"wide window, sidebar closed by the user", 1280, false, true, true},
        {"narrow details with a thread", 900, true, false, false},
        {"narrow window with a thread", 700, true, false, false},
        {"narrow details without a thread", 900, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto chat = bare_app();
        if (row.thread) chat->thread_parent = "m_concept";
        if (row.close_sidebar) chat->navigation_toggle.toggle(false);
        Drawing d;
        d.draw(*chat, {0, 0, row.width, 800});
        auto buttons = regions_of<app::target::ToggleLeftFlap>(chat->hit_regions);
        EXPECT_EQ(drew_text(d.scene, "☰"), row.drawn);
        // Has to stop the test on a mismatch, because buttons[0] is read further down.
        ASSERT_EQ(buttons.size(), row.drawn ? 1u : 0u);
        if (!row.drawn) continue;
        Rect header = chat->header_rect();
        double cy = (header.y0 + header.y1) / 2;
        // The button is a 32-unit square, 12 in from the header's left edge (12 to 44) and centred
        // on its height (16 either way).
        EXPECT_EQ(buttons[0].rect, (Rect{header.x0 + 12, cy - 16, header.x0 + 44, cy + 16}));
    }
}

TEST(frame_Order, TheFocusRingCirclesTheFocusedTargetAndAStaleFocusIsCleared) {
    auto chat = bare_app();
    Drawing d;
    d.draw(*chat, {0, 0, 700, 800});
    // keyboard_focus is an index into this list, so the frame has to be drawn before the button's
    // position in it can be looked up.
    auto targets = chat->semantic_targets();
    std::optional<std::size_t> button;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (std::holds_alternative<app::target::ToggleLeftFlap>(targets[i].target)) button = i;
    }
    ASSERT_TRUE(button.has_value());

    chat->keyboard_focus = button;
    d.draw(*chat, {0, 0, 700, 800});
    auto theme = pelk_ui::theme::Theme::dark();
    // The ring must be the last rounded stroke of the frame; painted earlier, it could be covered
    // by what follows.
    auto ring = strokes(d.scene);
    ASSERT_FALSE(ring.empty());
    EXPECT_EQ(ring.back().rect, targets[*button].rect);
    EXPECT_EQ(ring.back().radius, 9);
    EXPECT_EQ(ring.back().width, 2);
    EXPECT_EQ(ring.back().color, theme.on_accent);
    EXPECT_EQ(chat->keyboard_focus, button);

    // This count includes the ring. After the stale focus is cleared, exactly one stroke fewer
    // shows that the ring went and nothing else changed.
    auto before = strokes(d.scene).size();
    // An index past the end stands for a target that disappeared between frames; drawing must drop
    // it and not read beyond the list.
    chat->keyboard_focus = targets.size() + 10;
    d.draw(*chat, {0, 0, 700, 800});
    EXPECT_EQ(chat->keyboard_focus, std::nullopt);
    EXPECT_EQ(strokes(d.scene).size(), before - 1);
}

TEST(frame_Order, AWindowNarrowerThanOneUnitKeepsTheLayout) {
    auto chat = bare_app();
    Drawing d;
    d.draw(*chat, {0, 0, 700, 800});
    // Copies of both toggles from the last usable width. Comparing them whole also catches an
    // animation that has started but not yet moved far.
    auto navigation = chat->navigation_toggle;
    auto details = chat->details_toggle;
    // Time moves on so that a pane set in motion by the tiny width would have a chance to differ.
    d.now += 50ms;
    d.draw(*chat, {0, 0, 0.5, 800});
    EXPECT_TRUE(chat->narrow_navigation);
    EXPECT_TRUE(chat->narrow_details);
    EXPECT_EQ(chat->navigation_toggle, navigation);
    EXPECT_EQ(chat->details_toggle, details);
}

TEST(frame_Order, TheHoverTooltipIsDrawnOnceItsDelayHasPassed) {
    auto chat = bare_app();
    Drawing d;
    d.draw(*chat, {0, 0, 1280, 800});
    auto hovered = d.now;
    // Hands the tooltip to its host directly, with the current time as the start of the hover, so
    // no pointer event or matching region is needed.
    chat->tooltip.on_pointer(
        pelk_ui::widget::tooltip::Tooltip{"Send message", {1200, 740, 1240, 780}}, d.now);
    d.now += 100ms;
    d.draw(*chat, {0, 0, 1280, 800});
    EXPECT_FALSE(drew_text(d.scene, "Send message"));
    // The window sleeps until the delay is over rather than painting meanwhile.
    EXPECT_FALSE(chat->needs_animation_frame());
    // The timer is a fixed instant counted from the start of the hover. Counting from the latest
    // draw would push it back by 100 ms here.
    EXPECT_EQ(chat->next_timer(d.now),
              hovered + pelk_ui::widget::tooltip::TooltipHost::kDefaultDelay);

    // Now 700 ms after the hover began, which is past the delay. Once the tooltip is shown there
    // is nothing left to wait for, so the timer must be gone too.
    d.now += 600ms;
    d.draw(*chat, {0, 0, 1280, 800});
    EXPECT_TRUE(drew_text(d.scene, "Send message"));
    EXPECT_FALSE(chat->needs_animation_frame());
    EXPECT_EQ(chat->next_timer(d.now), std::nullopt);
}

TEST(frame_Order, CallControlsAreMeasuredOnlyWhenTheirInputsChange) {
    auto chat = bare_app();
    Drawing d;
    d.draw(*chat, {0, 0, 1280, 800});
    EXPECT_EQ(chat->call_metrics, std::nullopt);  // only the expanded call needs them

    chat->call_state.in_call = true;
    chat->call_state.expanded = true;
    d.draw(*chat, {0, 0, 1280, 800});
    ASSERT_TRUE(chat->call_metrics.has_value());
    // Reads the flag and resets it in one step, so the checks further down see only what later
    // draws set.
    EXPECT_TRUE(std::exchange(chat->state_changed, false));
    const auto& layout = chat->call_metrics->layout;
    // One label for each control key, in the same order from mute to leave. The size must match
    // before the first and last labels are read.
    ASSERT_EQ(layout.labels.size(), std::size(app::kCallControlKeys));
    EXPECT_EQ(layout.labels[0].key, "chat-call-mute");
    EXPECT_EQ(layout.labels.back().key, "chat-call-leave");
    for (const auto& label : layout.labels) {
        SCOPED_TRACE(label.key);
        EXPECT_FALSE(label.text.empty());
        EXPECT_NE(label.text, label.key);  // localised, not the missing-key echo
        // The width includes 12 units of padding on either side, so anything above 24 proves that
        // the text itself was measured.
        EXPECT_GT(label.width, 2 * 12.0);  // text plus twice step 3
    }
    EXPECT_GE(layout.button_height, 32);
    EXPECT_EQ(layout.step1, 4);
    EXPECT_EQ(layout.step2, 8);
    EXPECT_EQ(layout.step3, 12);
    EXPECT_EQ(layout.wide_spacing, 24);
    EXPECT_GT(layout.title_height, layout.small_height);

    d.draw(*chat, {0, 0, 1280, 800});
    // The inputs are the same as in the frame before, so nothing is reported as changed.
    EXPECT_FALSE(chat->state_changed);

    // A new scale is a new key, but the same numbers: nothing to tell the runtime.
    auto key = chat->call_metrics->key;
    // The scale is part of the key and forces a new measurement, but the layout is in unscaled
    // units and comes out equal. Only a different layout may set state_changed, not a different
    // key.
    d.draw(*chat, {0, 0, 1280, 800}, 2.0f);
    EXPECT_NE(chat->call_metrics->key, key);
    EXPECT_FALSE(chat->state_changed);
}

}  // namespace
