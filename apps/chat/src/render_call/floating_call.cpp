/*
 * Paints the small movable call panel: frame, title bar, self view, summary line, roster of the
 * other members and a row of buttons. The surface rectangle holds the self view and the frame
 * surrounds it; the other parts take their positions from the edges of these two. A presentation
 * transform is worked into a second canvas that the parts are drawn through. Painting also pushes
 * the hit regions for dragging, for opening the roster and for the buttons. The roster's value,
 * advanced elsewhere, sets how strongly its members show.
 */
#include "render_call/floating_call.hpp"

#include <algorithm>
#include <string>

#include "app/state/app_view.hpp"
#include "app/state/call_tile.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/tokens.hpp"
#include "render_call/call_layout.hpp"
#include "render_call/call_painters.hpp"
#include "render_call/floating_geometry.hpp"

namespace app {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::tokens::colors::Colors;

constexpr double kTitleBar = 30;
constexpr double kSelfRadius = 10;
// At or below this value the roster counts as closed and is not painted.
constexpr double kVisible = 0.001;

struct OverlayButton {
    std::string label;
    std::string icon;
    bool active = false;
    bool danger = false;
    UiTarget target;
};

// The order is a contract: button i goes into rectangle i. For the two toggles the label names
// what a press will do, while the icon shows the present state, so a muted call pairs "Unmute"
// with the muted glyph.
std::vector<OverlayButton> overlay_buttons(const CallState& call) {
    return {
        {call.muted ? "Unmute" : "Mute", call.muted ? "🔇" : "🎤", call.muted, false,
         target::CallMute{}},
        {call.deafened ? "Undeafen" : "Deafen", call.deafened ? "🔕" : "🎧", call.deafened, false,
         target::CallDeafen{}},
        {"Expand", "⤢", false, false, target::CallExpand{}},
        {"Leave", "✕", false, true, target::CallLeave{}},
    };
}

void draw_title_bar(const AppView& app, views::Canvas& canvas, const Rect& frame) {
    const views::Paint& p = canvas.paint;
    Rect bar{frame.x0, frame.y0, frame.x1, frame.y0 + kTitleBar};
    pelk_ui::surface::drag_grip(p.scene, p.transform, bar.center(), p.theme.muted_text);
    auto channel = app.find_channel(app.call_state.channel);
    views::draw_text(p.scene, p.text, p.transform, channel ? channel->name : "Call", p.theme.text,
                     13, frame.x0 + 16, frame.y0 + 10);
    views::fill_circle(p.scene, p.transform, p.theme.colors.base, frame.x1 - 58, frame.y0 + 17,
                       3.5);
    // An empty member list still shows 1.
    std::size_t members =
        std::max<std::size_t>(app.voice_members_of(app.call_state.channel).size(), 1);
    views::draw_text(p.scene, p.text, p.transform, std::to_string(members), p.theme.muted_text,
                     11.5, frame.x1 - 48, frame.y0 + 10);
    // The whole title bar is the drag handle, not just the grip drawn in its centre.
    views::push_hit_region(canvas.regions, bar, target::CallDragHandle{});
}

void draw_self_view(const AppView& app, pelk_ui::widget::video_player::VideoPlayer& self_view,
                    const views::Paint& p, const Rect& surface) {
    if (self_view_has_picture(app)) {
        self_view.apply_layout(surface);
        self_view.draw(p.scene, p.transform, kSelfRadius);
    } else {
        draw_self_view_placeholder(app, p, surface, kSelfRadius);
    }
    bool muted = app.call_state.muted;
    Color ring = muted ? Colors::hairline_on(p.theme.pane_background, 51) : p.theme.colors.base;
    // Drawn after the picture or card so that the ring stays visible over its edge.
    views::stroke_rounded_rect(p.scene, p.transform, surface, ring, kSelfRadius, muted ? 1 : 2.5);
    draw_participant_chip(p, surface, "You", muted);
    if (app.call_status) {
        views::draw_text(p.scene, p.text, p.transform, *app.call_status, p.theme.badge, 10,
                         surface.x0 + 10, surface.y0 + 12);
    }
}

void draw_roster(const AppView& app, const views::Paint& p, const Rect& frame, const Rect& surface,
                 const std::vector<CallTile>& tiles, double v) {
    // The first tile is already shown as the self view, so fewer than two leave nothing to list.
    // The negated comparison also turns away a NaN.
    if (tiles.size() < 2 || !(v > kVisible)) return;
    // Smooth easing with flat ends: 0.25 gives about 0.16, 0.5 gives 0.5 and 1 gives 1.
    double fade = v * v * (3 - 2 * v);
    // The cells show only between the summary line, which ends 30 below the surface, and the last
    // 48 of the frame. The maximum keeps the height from going negative while the frame is still
    // short.
    Rect clip{frame.x0 + 8, surface.y1 + 30, frame.x1 - 8,
              std::max(frame.y1 - 48, surface.y1 + 30)};
    // Must be matched by the pop at the end; the loop skips members with continue and never
    // returns early, so the two stay paired.
    p.scene.push_layer(p.transform, clip, static_cast<float>(fade));
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        const CallTile& tile = tiles[i];
        // A member whose person is unknown keeps its cell empty.
        auto person = app.find_person(tile.user);
        if (!person) continue;
        // Tile 1 takes cell 0. The index follows the tile rather than the number painted, so a
        // skipped member does not shift the others.
        pelk_ui::Point c = floating_roster_cell(frame, surface, i - 1);
        if (tile.speaking)
            views::stroke_circle(p.scene, p.transform, p.theme.colors.base, c.x, c.y, 18, 2);
        views::draw_avatar(p, person->initials, person->color_idx, std::nullopt, c.x, c.y, 15);
        // There is room for one badge, and muted wins over a camera that is off.
        if (tile.muted) {
            // An offset of 10.8 both ways is about 15.3 from the centre, so the badge straddles
            // the edge of the avatar, whose radius is 15.
            views::fill_circle(p.scene, p.transform, p.theme.badge, c.x + 10.8, c.y + 10.8, 6.5);
        } else if (tile.camera_off) {
            views::fill_circle(p.scene, p.transform, p.theme.camera_off_badge, c.x + 10.8,
                               c.y + 10.8, 6.5);
        }
    }
    p.scene.pop_clip();
}

void draw_buttons(const AppView& app, views::Canvas& canvas) {
    const views::Paint& p = canvas.paint;
    for (CallControl& control : floating_call_controls(app, p.theme.step(2))) {
        // Compared before the target is moved into the hit region.
        draw_call_button(p, control, app.view.hovered_call_control == control.target);
        views::push_hit_region(canvas.regions, control.rect, std::move(control.target));
    }
}

}  // namespace

// Builds the controls without painting them, pairing the fixed button list with rectangles cut
// from the frame. Positions come from the current placement, so they are worked out anew on each
// call.
std::vector<CallControl> floating_call_controls(const AppView& app, double gap) {
    std::vector<OverlayButton> buttons = overlay_buttons(app.call_state);
    std::vector<Rect> rects = floating_button_rects(app::call_surface_frame(app), gap);
    std::vector<CallControl> controls;
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (std::size_t i = 0; i < rects.size() && i < buttons.size(); ++i) {
        OverlayButton& button = buttons[i];
        CallControl control;
        // A button too narrow for its word shows the icon instead; the choice is made for each
        // rectangle by itself.
        control.label = rects[i].width() >= kFloatingLabelWidth ? button.label : button.icon;
        control.active = button.active;
        control.danger = button.danger;
        control.target = std::move(button.target);
        control.rect = rects[i];
        controls.push_back(std::move(control));
    }
    return controls;
}

void draw_floating_call(const AppView& app, pelk_ui::widget::video_player::VideoPlayer& self_view,
                        views::Canvas& canvas, pelk_ui::widget::Instant now) {
    Rect surface = app::call_surface_rect(app);
    Rect frame = app::call_surface_frame(app);
    const auto& theme = canvas.paint.theme;
    // Affects painting only: the hit regions are pushed as plain rectangles, without this
    // transform.
    auto presentation =
        app.call_state.placement.presentation_transform(surface, theme.reduced_motion, now);
    views::Canvas overlay{views::Paint{canvas.paint.scene, canvas.paint.text, theme,
                                       canvas.paint.transform * presentation},
                          canvas.regions};
    const views::Paint& p = overlay.paint;

    // The shadow goes first so that the panel's fill covers the part lying under it.
    pelk_ui::surface::shadow(p.scene, p.transform, frame, theme.radius, 6, theme.shadow);
    views::fill_rounded_rect(p.scene, p.transform, frame, theme.panel, theme.radius);
    pelk_ui::surface::panel_border(p.scene, p.transform, frame, theme.radius, theme.panel);

    draw_title_bar(app, overlay, frame);
    draw_self_view(app, self_view, p, surface);

    std::vector<CallTile> tiles = app.call_tiles();
    std::size_t members = app.voice_members_of(app.call_state.channel).size();
    views::draw_text(p.scene, p.text, p.transform,
                     floating_call_summary(app.call_state.participants_open, tiles.size(), members),
                     theme.muted_text, 11, frame.x0 + 14, surface.y1 + 13);
    // A strip 22 high around the summary text, ending exactly where the roster's clip begins.
    views::push_hit_region(overlay.regions,
                           {frame.x0 + 12, surface.y1 + 8, frame.x1 - 12, surface.y1 + 30},
                           target::CallParticipantsToggle{});

    // The easing holds only within 0 to 1: an input of 1.2 would give about 0.86 and dim an open
    // roster.
    double v = std::clamp(app.call_state.roster.value, 0.0, 1.0);
    draw_roster(app, p, frame, surface, tiles, v);
    draw_buttons(app, overlay);
}

}  // namespace app
