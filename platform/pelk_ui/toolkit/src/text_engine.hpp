#pragma once
// Internal: the shared pango engine behind every TextRenderer, and the layout handle inside a
// ShapedText. Only the toolkit's sources include this.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/text_render.hpp"

namespace pelk_ui::text_render {

// A rasterised copy of a layout at one device scale. Text drawn under a plain
// scale-and-translate transform is blitted from it instead of being rendered glyph by glyph.
// Monochrome layouts keep a coverage mask (A8) used with any colour; layouts with colour glyphs
// or coloured spans keep a full ARGB copy per colour.
struct TextBitmap {
    Color color;
    double scale = 1;
    cairo_surface_t* surface = nullptr;
    int offset_x = 0;  // device pixels from the layout origin to the bitmap's corner
    int offset_y = 0;
};

struct ShapedText::Impl {
    std::string text;
    TextStyle style;
    double max_width = -1;
    PangoLayout* layout = nullptr;
    Size size;
    Rect ink;  // logical pixels, relative to the origin
    double baseline = 0;
    int lines = 0;
    bool monochrome = false;  // no colour glyphs and no coloured spans
    mutable std::vector<TextBitmap> bitmaps;

    ~Impl();
};

namespace detail {

// Serialises all pango and fontconfig use of the toolkit.
std::recursive_mutex& engine_mutex();

// The shared context (private font map). Call with engine_mutex held.
PangoContext* engine_context();

// A new layout for text in a style; attrs (may be null) are added to the layout's.
// configure (may be empty) adjusts the layout before it is measured.
Shaped make_shaped(std::string_view text, const TextStyle& style, double max_width,
                   PangoAttrList* attrs, const std::function<void(PangoLayout*)>& configure = {});

// The pango font description of a style.
PangoFontDescription* font_description(const TextStyle& style);

// Paints a shaped text into cairo, under the transform, with its top-left corner at origin.
void paint_shaped(cairo_t* cr, const Affine& transform, Point origin, const ShapedText& text,
                  const Color& color);

}  // namespace detail
}  // namespace pelk_ui::text_render
