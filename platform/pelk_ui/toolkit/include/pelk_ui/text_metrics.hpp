#pragma once
// Fixed line heights, so that a row's height does not depend on which fallback font its text
// happens to need (a fallback raises pango's natural line height).

namespace pelk_ui::text_metrics {

// One line at a font size (logical pixels) for a scale factor: 1.25 × size, rounded up to whole
// device pixels and given back in logical pixels.
double line_height_px(double size, double scale);

}  // namespace pelk_ui::text_metrics
