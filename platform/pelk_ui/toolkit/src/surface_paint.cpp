/*
 * Builds separators, cards, shadows, outlines and grips out of a few Scene primitives. Nothing is
 * kept between calls: each function passes the caller's transform through, so sizes and offsets
 * are in the units before scaling. Hairline colours are derived from the surface colour given, and
 * card reuses edge_outline for its border.
 */
#include "pelk_ui/surface_paint.hpp"

#include "pelk_ui/tokens.hpp"

namespace pelk_ui::surface {

Color edge_on(const Color& surface) {
    return tokens::colors::Colors::hairline_on(surface, 0x1f);
}

void separator(Scene& scene, const Affine& transform, double x0, double x1, double y,
               const Color& surface) {
    if (!(x1 > x0)) return;
    scene.fill_rect(transform, {x0, y, x1, y + 1}, edge_on(surface));
}

void card(Scene& scene, const Affine& transform, const Rect& rect, double radius,
          const Color& fill) {
    // The fill goes first, since the outline lies inside the same rect and would be covered by it.
    scene.fill_rounded_rect(transform, rect, radius, fill);
    edge_outline(scene, transform, rect, radius, fill);
}

void shadow(Scene& scene, const Affine& transform, const Rect& rect, double radius, double spread,
            const Color& color) {
    if (rect.is_empty() || !(spread > 0) || color.a <= 0) return;
    constexpr int kLayers = 4;
    const double drop = spread * 0.35;
    for (int i = kLayers; i >= 1; --i) {
        // With a spread of 8 the layers grow by 8, 6, 4 and 2, all shifted down by 2.8.
        double grow = spread * i / kLayers;
        // The layers stack, so each carries a share of the alpha; the inner ones add up darker.
        Color layer = color.with_alpha(color.a / kLayers);
        scene.fill_rounded_rect(transform, rect.inflate(grow, grow).translate(0, drop),
                                radius + grow, layer);
    }
}

void edge_outline(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                  const Color& surface) {
    if (rect.is_empty()) return;
    // A stroke straddles its path, so the half-unit inset keeps it inside the rect: a left edge at
    // 10 is stroked from 10 to 11. The radius shrinks by the same half to keep the corners
    // concentric.
    scene.stroke_rounded_rect(transform, rect.inset(0.5), radius > 0.5 ? radius - 0.5 : 0, 1,
                              edge_on(surface));
}

void panel_border(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                  const Color& surface) {
    if (rect.is_empty()) return;
    scene.stroke_rounded_rect(transform, rect.inset(0.5), radius > 0.5 ? radius - 0.5 : 0, 1,
                              tokens::colors::Colors::hairline_on(surface, 0x33));
}

void drag_grip(Scene& scene, const Affine& transform, Point center, const Color& color) {
    for (int row = 0; row < 2; ++row) {
        for (int col = -1; col <= 1; ++col) {
            // Columns sit at -5, 0 and 5 and rows at -2.5 and 2.5 around the centre.
            scene.fill_circle(transform, {center.x + col * 5.0, center.y + (row ? 2.5 : -2.5)}, 1.2,
                              color);
        }
    }
}

}  // namespace pelk_ui::surface
