#pragma once
// Small painting helpers the views share: hairlines, cards, shadows, outlines.

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/surface.hpp"

namespace pelk_ui::surface {

// A hairline colour that shows on the surface colour (white or black at low alpha).
Color edge_on(const Color& surface);

// A horizontal hairline from x0 to x1 on the pixel row below y, in edge_on(surface).
void separator(Scene& scene, const Affine& transform, double x0, double x1, double y,
               const Color& surface);

// A filled rounded rectangle with a hairline outline of its own colour.
void card(Scene& scene, const Affine& transform, const Rect& rect, double radius,
          const Color& fill);

// A soft shadow under a rounded rectangle: a few widening layers, spread wide, slightly lowered.
void shadow(Scene& scene, const Affine& transform, const Rect& rect, double radius,
            double spread = 6, const Color& color = Color{0, 0, 0, 0.30f});

// A 1 px outline just inside the rectangle, in edge_on(surface).
void edge_outline(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                  const Color& surface);

// A slightly stronger outline for floating panels.
void panel_border(Scene& scene, const Affine& transform, const Rect& rect, double radius,
                  const Color& surface);

// Two rows of three dots: the handle by which a floating panel is dragged.
void drag_grip(Scene& scene, const Affine& transform, Point center, const Color& color);

}  // namespace pelk_ui::surface
