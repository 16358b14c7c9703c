/*
 * Composes the expanded call from the app view: titles, an optional shared screen, the remote
 * tiles, the local user's slot and the control bar. One layout supplies the rectangles, and tile i
 * is painted into rectangle i, with index 0 set aside for the local user. Hit regions are cleared
 * at the start and refilled by the control bar at the end. Two further functions serve the code
 * that paints the window beneath: one gives the backdrop as a single colour, the other tells
 * whether that backdrop covers everything.
 */
#include "render_call/call_stage.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/state/app_view.hpp"
#include "app/state/call_tile.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/tokens.hpp"
#include "render_call/call_controls.hpp"
#include "render_call/call_geometry.hpp"
#include "render_call/call_layout.hpp"
#include "render_call/call_painters.hpp"

namespace app {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::tokens::colors::Colors;

constexpr double kStageRadius = 16;
constexpr double kBarRadius = 16;
constexpr double kGridSlotRadius = 14;
constexpr double kStripSlotRadius = 12;
constexpr int kSemibold = 3;

void centred_text(const views::Paint& paint, std::string_view text, const Color& colour,
                  double size, int weight, double cx, double top) {
    // Measured with the same weight and size it is drawn with; otherwise half the width would not
    // centre it.
    pelk_ui::Size measured = paint.text.measure_weighted(text, size, weight, 0);
    views::draw_text_weighted_at(paint.scene, paint.text, paint.transform, text, colour, weight, 0,
                                 size, cx - measured.width / 2, top);
}

void draw_titles(const AppView& app, const views::Paint& paint, const CallControlLayout& m,
                 std::size_t tiles, const std::optional<std::string>& sharer) {
    const auto& theme = paint.theme;
    const Rect& a = app.frame.app_rect;
    auto channel = app.find_channel(app.call_state.channel);
    double cx = a.center().x;
    centred_text(paint, channel ? channel->name : "Call", theme.text, 20, kSemibold, cx,
                 a.y0 + m.wide_spacing);
    // With three tiles and the local user sharing, this reads "3 in the call · You are sharing a
    // screen".
    std::string subtitle = std::to_string(tiles) + " in the call";
    if (sharer) {
        subtitle +=
            " · " +
            (app.is_self(*sharer) ? std::string("You are") : app.display_name(*sharer) + " is") +
            " sharing a screen";
    }
    // Starts below the title's measured height plus step 1, so the two lines keep their distance
    // when the font changes.
    centred_text(paint, subtitle, theme.muted_text, 12, 0, cx,
                 a.y0 + m.wide_spacing + m.title_height + m.step1);
}

// The shared screen, or while no picture has arrived a card with a monitor drawn on it.
void draw_featured_stage(const AppView& app, const views::Paint& paint, const Rect& stage,
                         const std::string& sharer) {
    const auto& theme = paint.theme;
    bool mine = app.is_self(sharer);
    std::string name = app.display_name(sharer);
    auto picture = app.screen_frames.find(sharer);
    // An entry may exist without holding a picture, so both the lookup and the value are tested.
    if (picture != app.screen_frames.end() && picture->second) {
        views::fill_rounded_rect(paint.scene, paint.transform, stage, Color{0, 0, 0, 1},
                                 kStageRadius);
        pelk_ui::image_store::paint_image_cover(paint.scene, paint.transform, stage,
                                                picture->second, kStageRadius);
    } else {
        views::fill_rounded_rect(paint.scene, paint.transform, stage, theme.panel, kStageRadius);
        // 14% of the shorter side, at most 90: a stage of 800 by 500 is inset by 70, while one
        // whose shorter side is 900 stops at 90 instead of 126.
        double inset = std::min(std::min(stage.width(), stage.height()) * 0.14, 90.0);
        Rect card = stage.inset(inset);
        Color card_fill = theme.colors.lift(0.35);
        views::fill_rounded_rect(paint.scene, paint.transform, card, card_fill, kStageRadius);
        views::stroke_rounded_rect(paint.scene, paint.transform, card,
                                   Colors::hairline_on(card_fill), kStageRadius, 1);

        // The drawing scales from this one width, kept within 44 to 120. A stage 500 high gives w
        // = 100 and h = 62; the neck is then 12 wide and about 9.9 high, the base 44 wide and
        // about 5.6 high. The first text line starts 18 below the base, about 33.5 under the
        // stage's middle.
        double w = std::min(std::max(stage.height() * 0.2, 44.0), 120.0);
        double h = 0.62 * w;
        double cx = stage.center().x;
        double bottom = stage.center().y;  // the screen ends at the stage's middle
        Rect screen{cx - w / 2, bottom - h, cx + w / 2, bottom};
        views::fill_rounded_rect(paint.scene, paint.transform, screen, theme.camera_off_badge, 8);
        views::stroke_rounded_rect(paint.scene, paint.transform, screen, theme.accent, 8, 2);
        Rect neck{cx - 0.06 * w, bottom, cx + 0.06 * w, bottom + 0.16 * h};
        views::fill_rounded_rect(paint.scene, paint.transform, neck, theme.camera_off_badge, 2);
        Rect base{cx - 0.22 * w, neck.y1, cx + 0.22 * w, neck.y1 + 0.09 * h};
        views::fill_rounded_rect(paint.scene, paint.transform, base, theme.camera_off_badge, 3);
        centred_text(paint, mine ? "You're sharing your screen" : name + " is sharing a screen",
                     theme.text, 15, kSemibold, cx, base.y1 + 18);
        centred_text(
            paint,
            mine ? "Everyone in the call sees your screen" : "Connecting to the shared screen…",
            theme.muted_text, 12, 0, cx, base.y1 + 40);
    }
    // Drawn after both branches, so the pill and the accent border lie over the picture as well as
    // over the waiting card.
    draw_own_screen_tile(paint, stage, name, mine);
    views::stroke_rounded_rect(paint.scene, paint.transform, stage, theme.accent, kStageRadius, 2);
}

void draw_control_bar(const AppView& app, views::Canvas& canvas) {
    const views::Paint& paint = canvas.paint;
    // The stage is derived from this same function's rectangle, which keeps the bar and the tiles
    // from being placed by different rules.
    CallControlBar bar = draw_call_controls(app);
    views::fill_rounded_rect(paint.scene, paint.transform, bar.rect, paint.theme.panel, kBarRadius);
    pelk_ui::surface::panel_border(paint.scene, paint.transform, bar.rect, kBarRadius,
                                   paint.theme.panel);
    pelk_ui::surface::edge_outline(paint.scene, paint.transform, bar.rect, kBarRadius,
                                   paint.theme.panel);
    for (CallControl& control : bar.controls) {
        // The hover test must read the target before the push below moves it away.
        draw_call_button(paint, control, app.view.hovered_call_control == control.target);
        // A disabled control is painted but cannot be pressed.
        if (control.enabled)
            views::push_hit_region(canvas.regions, control.rect, std::move(control.target));
    }
}

}  // namespace

pelk_ui::Color expanded_call_backdrop(const pelk_ui::theme::Theme& theme) {
    // One pixel painted as the window is; kept while the theme's two colours stay.
    struct Composed {
        Color background, scrim, result;
    };
    // One entry per thread: a theme with other colours replaces it, and equal colours skip the
    // painting.
    thread_local std::optional<Composed> last;
    if (last && last->background == theme.window_background && last->scrim == theme.scrim)
        return last->result;
    // Starts fully transparent, so the result depends on the two fills alone.
    std::uint32_t pixel = 0;
    {
        // The scene lives only in this block, so it is gone before its pixel is read. The
        // arguments describe one pixel with a row of 4 bytes.
        pelk_ui::surface::CairoScene scene(reinterpret_cast<std::uint8_t*>(&pixel), 1, 1, 4);
        scene.fill_rect(pelk_ui::Affine::identity(), {0, 0, 1, 1}, theme.window_background);
        scene.fill_rect(pelk_ui::Affine::identity(), {0, 0, 1, 1}, theme.scrim);
    }
    // Read as a whole 32-bit value, red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7
    // whatever the machine's byte order. The alpha byte is dropped, which makes the colour opaque.
    Color result = Color::rgb8((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
    last = Composed{theme.window_background, theme.scrim, result};
    return result;
}

bool expanded_call_hides_window(const AppView& app, const pelk_ui::widget::PaintContext& context) {
    if (!app.call_state.in_call || !app.call_state.expanded) return false;
    // Written as a negated comparison so that a NaN alpha also counts as not opaque; the scale
    // tests below do the same.
    if (!(context.theme.window_background.a >= 1)) return false;
    // Only an unrotated, unshifted scale keeps the window's device pixels at 0..size × scale.
    const pelk_ui::Affine& t = context.transform;
    if (t.b != 0 || t.c != 0 || t.e != 0 || t.f != 0 || !(t.a > 0) || !(t.d > 0)) return false;
    const Rect& a = app.frame.app_rect;
    // The app's rectangle may reach past the window, but falling short on one side leaves pixels
    // uncovered and gives false.
    return a.x0 <= 0 && a.y0 <= 0 && a.x1 >= context.size.width && a.y1 >= context.size.height;
}

void draw_expanded_call(const AppView& app, pelk_ui::widget::video_player::VideoPlayer& self_view,
                        views::Canvas& canvas) {
    // Has to precede the control bar, whose regions would be lost if this ran later.
    canvas.regions.clear();
    const views::Paint& paint = canvas.paint;
    const auto& theme = paint.theme;
    CallControlLayout metrics =
        app.frame.call_metrics ? app.frame.call_metrics->layout : CallControlLayout{};
    std::vector<CallTile> tiles = app.call_tiles();
    std::optional<std::string> sharer = app.featured_participant();
    CallLayout layout = app::call_layout(app);

    draw_titles(app, paint, metrics, tiles.size(), sharer);
    if (layout.featured_stage && sharer)
        draw_featured_stage(app, paint, *layout.featured_stage, *sharer);

    // Starts at 1 because slot 0 is the local user's, painted below. The second bound matters when
    // the layout has fewer rectangles than there are tiles, as with a stage too small for a grid.
    for (std::size_t i = 1; i < tiles.size() && i < layout.tiles.size(); ++i) {
        draw_call_tile(app, paint, layout.tiles[i], tiles[i]);
    }

    // The local user's slot: the self view, then its ring over the picture's edge, then the chip.
    Rect self = app::expanded_call_rect(app);
    // Shared by the player and the ring so that their corners meet: 12 in the strip, 14 in the
    // grid.
    double radius = layout.featured() ? kStripSlotRadius : kGridSlotRadius;
    if (self_view_has_picture(app)) {
        // The player shows where the call puts it.
        self_view.apply_layout(self);
        self_view.draw(paint.scene, paint.transform, radius);
    } else {
        draw_self_view_placeholder(app, paint, self, kGridSlotRadius);
    }
    // Without tiles the self rectangle falls back to the featured stage or the whole stage, which
    // gets no ring; the name chip is still drawn there.
    if (!layout.tiles.empty()) {
        bool muted = app.call_state.muted;
        // Muted gives a thin neutral ring, unmuted a thicker one in the base colour.
        Color ring = muted ? Colors::hairline_on(theme.pane_background, 51) : theme.colors.base;
        views::stroke_rounded_rect(paint.scene, paint.transform, layout.tiles.front(), ring, radius,
                                   muted ? 1.5 : 2.5);
    }
    draw_participant_chip(paint, self, "You (host)", app.call_state.muted);

    draw_control_bar(app, canvas);
}

}  // namespace app
