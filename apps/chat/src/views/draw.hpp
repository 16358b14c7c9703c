#pragma once
// Thin drawing wrappers over the frame's scene: solid fills and strokes, clips, text at a
// position, the avatar with its presence dot and the shaping of a message's rich text.
// Empty shapes draw nothing, so painters need not test their rectangles first.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "doc/records.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/richtext.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace views {

using pelk_ui::Affine;
using pelk_ui::Color;
using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::surface::Scene;
using pelk_ui::text_render::TextRenderer;

// What a painter draws with: the runtime's paint context reduced to what these helpers read.
struct Paint {
    Scene& scene;
    TextRenderer& text;
    const pelk_ui::theme::Theme& theme;
    Affine transform;
};

void fill_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& colour);
// The radius is clamped to 0..min(width, height) / 2, so a large one gives a pill.
void fill_rounded_rect(Scene& scene, const Affine& transform, const Rect& rect, const Color& colour,
                       double radius);
void stroke_rounded_rect(Scene& scene, const Affine& transform, const Rect& rect,
                         const Color& colour, double radius, double width);
void fill_circle(Scene& scene, const Affine& transform, const Color& colour, double cx, double cy,
                 double r);
void stroke_circle(Scene& scene, const Affine& transform, const Color& colour, double cx, double cy,
                   double r, double width);
// A horizontal line of width 1.
void stroke_line(Scene& scene, const Affine& transform, const Color& colour, double x_start,
                 double x_end, double y);
// Opens a clipped layer at opacity 1; the caller closes it with scene.pop_clip().
void push_clip(Scene& scene, const Affine& transform, const Rect& rect);

// Draws the text with its top-left corner at (x, y) and returns its measured size (0 by 0 for
// an empty text, which draws nothing). Weights and flags are the renderer's.
Size draw_text_weighted_at(Scene& scene, TextRenderer& renderer, const Affine& transform,
                           std::string_view text, const Color& colour, int weight, int flag,
                           double size, double x, double y);
Size draw_text(Scene& scene, TextRenderer& renderer, const Affine& transform, std::string_view text,
               const Color& colour, double size, double x, double y);

// The avatar disc with initials in palette_color(color_idx), centred at (cx, cy), and a presence
// dot at its lower right when a status is given (none: no dot).
void draw_avatar(const Paint& paint, std::string_view initials, std::uint64_t color_idx,
                 std::optional<doc::PresenceStatus> status, double cx, double cy, double r);

// A message's spans shaped at 15 px within the width.
pelk_ui::richtext::RichTextLayout shape_message_text(
    TextRenderer& renderer, const std::vector<pelk_ui::richtext::RichSpan>& spans, double width);

}  // namespace views
