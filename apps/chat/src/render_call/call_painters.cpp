/*
 * Paints the single pieces that the expanded and floating calls are put together from. Each
 * painter gets its rectangle from the caller and works out inner positions from the rectangle's
 * edges and the measured text. Later fills land on top of earlier ones, so the order of statements
 * is the stacking order: background, then picture or avatar, then rings, chips and badges. The
 * avatar with its caption is shared by remote tiles without a picture and by the local user's
 * placeholder.
 */
#include "render_call/call_painters.hpp"

#include <algorithm>
#include <string>

#include "app/state/app_view.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/tokens.hpp"
#include "pelk_ui/widget/button.hpp"
#include "views/colors.hpp"
#include "views/metrics.hpp"

namespace app {
namespace {

using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::tokens::colors::Colors;

constexpr double kTileRadius = 14;
// Used twice: as the chip's opacity and as the mixing share when the text colour is checked
// against the darkened background.
constexpr float kChipShade = 150.0f / 255.0f;
const Color kChipFill = Color{0, 0, 0, kChipShade};
const Color kWhite = Color{1, 1, 1, 1};

double clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

// An avatar with a caption under it, centred in the rect as a tile stacks them.
void avatar_with_caption(const views::Paint& paint, const Rect& rect, std::string_view initials,
                         std::uint64_t color_idx, double radius, std::string_view caption,
                         double caption_size) {
    const auto& theme = paint.theme;
    // The caption is measured first because its height decides where the avatar goes, and its
    // width where the text starts.
    pelk_ui::Size measured = paint.text.measure(caption, caption_size);
    views::AvatarCaption place = views::center_avatar_caption(
        rect, radius, measured.height, views::control_height(theme), theme.step(2));
    double cx = rect.center().x;
    views::draw_avatar(paint, initials, color_idx, std::nullopt, cx, place.avatar_center_y, radius);
    views::draw_text(paint.scene, paint.text, paint.transform, caption, theme.muted_text,
                     caption_size, cx - measured.width / 2, place.caption_top);
}

}  // namespace

bool self_view_has_picture(const AppView& app) {
    return app.video_player.has_picture() && !app.call_state.audio_only;
}

void draw_call_tile(const AppView& app, const views::Paint& paint, const Rect& rect,
                    const CallTile& tile) {
    const auto& theme = paint.theme;
    // The fill stays visible behind an avatar, and is all there is in the middle when the user has
    // neither a usable picture nor a known person.
    views::fill_rounded_rect(paint.scene, paint.transform, rect, theme.button_fill, kTileRadius);

    auto person = app.find_person(tile.user);
    auto picture = app.camera_frames.find(tile.user);
    // A member who turned the camera off keeps a last picture in the map: it must not show.
    if (!tile.camera_off && picture != app.camera_frames.end() && picture->second) {
        pelk_ui::image_store::paint_image_cover(paint.scene, paint.transform, rect, picture->second,
                                                kTileRadius);
    } else if (person) {
        double k = std::max<double>(theme.scale, 1);
        // 22% of the tile's height within scaled limits: at scale 1 a tile 100 high gives 22, one
        // 50 high is raised from 11 to 16, and one 300 high is cut from 66 to 46. A scale below 1
        // does not shrink the limits.
        double radius = clamp(rect.height() * 0.22, 16 * k, 46 * k);
        avatar_with_caption(paint, rect, person->initials, person->color_idx, radius,
                            tile.camera_off ? "Camera off" : "No video", 11.5);
    }
    // The ring comes after the picture, which would otherwise cover the inner half of its stroke.
    if (tile.speaking) {
        views::stroke_rounded_rect(paint.scene, paint.transform, rect, theme.colors.base,
                                   kTileRadius, 2.5);
    }
    // An unknown person gets an empty name, so the chip still shows the microphone state.
    draw_participant_chip(paint, rect, person ? app.display_name(tile.user) : std::string(),
                          tile.muted);
    if (tile.sharing) draw_sharing_badge(paint, rect);
    views::stroke_rounded_rect(paint.scene, paint.transform, rect,
                               Colors::hairline_on(theme.pane_background, 26), kTileRadius, 1);
}

void draw_participant_chip(const views::Paint& paint, const Rect& rect, std::string_view name,
                           bool muted) {
    const auto& theme = paint.theme;
    // The name and glyph form one string, so a single measurement sizes the chip for both.
    std::string text = std::string(name) + "  " + (muted ? "🔇" : "🎤");
    constexpr double kSize = 12;
    pelk_ui::Size measured = paint.text.measure(text, kSize);
    double pad = theme.step(2) + 2;
    double height = views::control_height(theme);
    // Anchored to the tile's lower left corner, one step 2 in from both edges; the width follows
    // the text plus padding on each side.
    Rect chip{rect.x0 + theme.step(2), rect.y1 - theme.step(2) - height,
              rect.x0 + theme.step(2) + measured.width + 2 * pad, rect.y1 - theme.step(2)};
    views::fill_rounded_rect(paint.scene, paint.transform, chip, kChipFill, 8);
    // Estimates the colour behind the text by darkening the tile's plain fill as much as the chip
    // does. The muted or normal text colour is then checked against that estimate with a contrast
    // ratio of 4.5; a picture under the chip plays no part in it.
    Color under = views::mix_color(theme.button_fill, Color{0, 0, 0, 1}, kChipShade);
    Color colour = views::ensure_contrast(muted ? theme.badge : theme.text, under, kWhite, 4.5);
    views::draw_text(paint.scene, paint.text, paint.transform, text, colour, kSize, chip.x0 + pad,
                     chip.center().y - measured.height / 2);
}

void draw_sharing_badge(const views::Paint& paint, const Rect& rect) {
    // The centre lies 14 in from the top and right edges and the square reaches 10 each way, which
    // leaves a margin of 4 in the corner.
    double cx = rect.x1 - 14;
    double cy = rect.y0 + 14;
    views::fill_rounded_rect(paint.scene, paint.transform, {cx - 10, cy - 10, cx + 10, cy + 10},
                             paint.theme.accent, 6);
    // A screen with its foot under it, the pair centred in the square.
    views::stroke_rounded_rect(paint.scene, paint.transform, {cx - 6, cy - 6, cx + 6, cy + 3},
                               kWhite, 2, 1.4);
    views::fill_rounded_rect(paint.scene, paint.transform, {cx - 3, cy + 4.5, cx + 3, cy + 6},
                             kWhite, 1);
}

void draw_own_screen_tile(const views::Paint& paint, const Rect& rect, std::string_view name,
                          bool is_self) {
    std::string text =
        "Live · " + (is_self ? std::string("Your screen") : std::string(name) + "'s screen");
    constexpr double kSize = 11.5;
    pelk_ui::Size measured = paint.text.measure(text, kSize);
    // The dot spans 10 to 18 from the pill's left and the text starts at 24. Adding 34 to the text
    // width therefore leaves 10 free on the right, matching the space before the dot.
    Rect pill{rect.x0 + 12, rect.y0 + 12, rect.x0 + 12 + measured.width + 34, rect.y0 + 36};
    views::fill_rounded_rect(paint.scene, paint.transform, pill, kChipFill, 12);
    double cy = pill.center().y;
    views::fill_circle(paint.scene, paint.transform, paint.theme.badge, pill.x0 + 14, cy, 4);
    views::draw_text(paint.scene, paint.text, paint.transform, text, kWhite, kSize, pill.x0 + 24,
                     cy - measured.height / 2);
}

void draw_self_view_placeholder(const AppView& app, const views::Paint& paint, const Rect& rect,
                                double radius) {
    // The same test decides in both callers whether the player draws, so the card and the picture
    // exclude each other.
    if (self_view_has_picture(app)) return;
    const auto& theme = paint.theme;
    views::fill_rounded_rect(paint.scene, paint.transform, rect, theme.button_fill, radius);
    // These stand in when the local identity has no person entry, so the card has an avatar either
    // way.
    std::string initials = "Y";
    std::uint64_t color_idx = 0;
    if (auto me = app.find_person(app.local.identity.id)) {
        initials = me->initials;
        color_idx = me->color_idx;
    }
    double k = std::max<double>(theme.scale, 1);
    // At scale 1 a card 200 high gives a radius of 40; the result stays between 22 and 52, times
    // the scale.
    double avatar = clamp(rect.height() * 0.2, 22 * k, 52 * k);
    avatar_with_caption(paint, rect, initials, color_idx, avatar, "Camera off", 12);
}

void draw_call_button(const views::Paint& paint, const CallControl& control, bool hovered) {
    using pelk_ui::widget::button::ButtonStyle;
    // Danger is tested first, so a control that is both dangerous and active looks destructive.
    ButtonStyle style = control.danger   ? ButtonStyle::Destructive
                        : control.active ? ButtonStyle::Selected
                                         : ButtonStyle::Plain;
    pelk_ui::widget::button::Button(control.label, 13)
        .with_radius(9)
        .with_hovered(hovered)
        .with_disabled(!control.enabled)
        .with_style(style)
        .draw(paint.scene, paint.text, paint.theme, paint.transform, control.rect);
}

}  // namespace app
