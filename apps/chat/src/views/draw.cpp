/*
 * Passes the painters' simple drawing requests on to the scene and the text renderer, after
 * dropping shapes with no area and limiting corner radii. Text is measured and drawn with the same
 * weight, flag and size, so callers can place further parts by the returned size. The avatar is
 * built from the same circle helper, with its presence dot painted over it. Nothing is kept
 * between calls: what appears on top depends only on the order in which painters call.
 */
#include "views/draw.hpp"

#include <algorithm>

#include "pelk_ui/widget/avatar.hpp"
#include "views/colors.hpp"

namespace views {
namespace {

// A radius of 40 on a rectangle 100 by 24 becomes 12, which makes the ends half circles. A
// negative radius or NaN fails the comparison and gives square corners.
double clamped_radius(const Rect& rect, double radius) {
    double most = std::min(rect.width(), rect.height()) / 2;
    return radius > 0 ? std::min(radius, most) : 0;
}

// A message line's span backgrounds cover this share of the line, so badges of adjacent lines
// do not touch.
constexpr double kMessageBadgeHeight = 25.0 / 28.0;
// Must stay equal to the constant of the same name in conversation_rows.hpp, which sizes messages
// without mentions; otherwise the two kinds of message would differ in size.
constexpr double kMessageTextSize = 15;

}  // namespace

void fill_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& colour) {
    if (rect.is_empty()) return;
    scene.fill_rect(transform, rect, colour);
}

void fill_rounded_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& colour,
                       double radius) {
    if (rect.is_empty()) return;
    scene.fill_rounded_rect(transform, rect, clamped_radius(rect, radius), colour);
}

void stroke_rounded_rect(Scene& scene, const Affine& transform, const Rect& rect,
                         const Color& colour, double radius, double width) {
    // Written as a negated comparison so that a NaN width is turned away along with zero and
    // negative ones.
    if (rect.is_empty() || !(width > 0)) return;
    scene.stroke_rounded_rect(transform, rect, clamped_radius(rect, radius), width, colour);
}

void fill_circle(Scene& scene, const Affine& transform, const Color& colour, double cx, double cy,
                 double r) {
    if (!(r > 0)) return;
    scene.fill_circle(transform, {cx, cy}, r, colour);
}

void stroke_circle(Scene& scene, const Affine& transform, const Color& colour, double cx, double cy,
                   double r, double width) {
    if (!(r > 0) || !(width > 0)) return;
    scene.stroke_circle(transform, {cx, cy}, r, width, colour);
}

void stroke_line(Scene& scene, const Affine& transform, const Color& colour, double x_start,
                 double x_end, double y) {
    scene.stroke_line(transform, {x_start, y}, {x_end, y}, 1, colour);
}

void push_clip(Scene& scene, const Affine& transform, const Rect& rect) {
    scene.push_clip(transform, rect);
}

Size draw_text_weighted_at(Scene& scene, TextRenderer& renderer, const Affine& transform,
                           std::string_view text, const Color& colour, int weight, int flag,
                           double size, double x, double y) {
    if (text.empty()) return {0, 0};
    Size measured = renderer.measure_weighted(text, size, weight, flag);
    // The offset is applied inside the caller's transform, so x and y are in the painter's own
    // coordinates.
    renderer.draw_text_weighted(scene, transform * Affine::translate(x, y), text, colour, weight,
                                flag, size);
    return measured;
}

Size draw_text(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
               const Color& colour, double size, double x, double y) {
    return draw_text_weighted_at(scene, renderer, transform, text, colour, 0, 0, size, x, y);
}

void draw_avatar(const Paint& paint, std::string_view initials, std::uint64_t color_idx,
                 std::optional<doc::PresenceStatus> status, double cx, double cy, double r) {
    if (!(r > 0)) return;
    const auto& theme = paint.theme;
    Rect square{cx - r, cy - r, cx + r, cy + r};
    pelk_ui::widget::avatar::Avatar::draw_at(paint.scene, paint.text, paint.transform, square,
                                             initials, palette_color(theme, color_idx));
    // Callers that want a bare avatar, such as the thread summary, pass no status and are done
    // here.
    if (!status) return;
    Color dot;
    switch (status->value) {
        case doc::PresenceStatus::Online:
            dot = palette_color(theme, 1);
            break;
        case doc::PresenceStatus::Idle:
            dot = palette_color(theme, 3);
            break;
        case doc::PresenceStatus::Dnd:
            dot = palette_color(theme, 7);
            break;
        case doc::PresenceStatus::Offline:
            dot = theme.offline;
            break;
        default:
            return;  // not a presence: no dot
    }
    // 0.72 of the radius both across and down puts the dot's centre about on the avatar's rim: for
    // r = 20 it is 14.4 each way, some 20.4 from the middle.
    double dx = cx + 0.72 * r;
    double dy = cy + 0.72 * r;
    // The ring in the window colour keeps the dot apart from the avatar under it.
    fill_circle(paint.scene, paint.transform, theme.window_background, dx, dy, 0.32 * r + 2);
    // Has to follow the ring, which would otherwise cover it. For r = 20 the dot's radius is 6.4
    // and the ring's 8.4; the visible ring stays 2 wide at any avatar size.
    fill_circle(paint.scene, paint.transform, dot, dx, dy, 0.32 * r);
}

pelk_ui::richtext::RichTextLayout shape_message_text(
    TextRenderer& renderer, const std::vector<pelk_ui::richtext::RichSpan>& spans, double width) {
    return pelk_ui::richtext::RichTextLayout::shape(renderer, spans, kMessageTextSize, width,
                                                    kMessageBadgeHeight, {});
}

}  // namespace views
