#pragma once
// Text shaping and drawing on pango with the toolkit's own font set (Inter in four weights,
// DejaVu Sans for symbols, Noto Color Emoji, Droid Sans Fallback). Sizes are logical pixels.
//
// Weights: 0 regular, 1 medium, 2 semibold, 3 bold. Flag bit 0 sets italic.
// Shaped layouts are cached by their inputs, so measuring and drawing the same text every frame
// shapes it once. All renderers share one font set and one cache; use them on one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/surface.hpp"

namespace pelk_ui::richtext {
class RichTextLayout;
}

namespace pelk_ui::text_render {

inline constexpr int kFlagItalic = 1;

struct TextStyle {
    double size = 15;
    int weight = 0;
    int flag = 0;
    bool operator==(const TextStyle&) const = default;
};

// One shaped layout. Positions are logical pixels from the layout's top-left corner; indices are
// byte offsets into the text.
class ShapedText {
  public:
    struct Impl;
    explicit ShapedText(std::unique_ptr<Impl> impl);
    ~ShapedText();
    ShapedText(const ShapedText&) = delete;
    ShapedText& operator=(const ShapedText&) = delete;

    const std::string& text() const;
    const TextStyle& style() const;
    Size size() const;  // 0 by 0 for an empty text
    double baseline() const;
    int line_count() const;

    // The byte index nearest to a point (the caret position a click picks).
    std::size_t index_at(Point point) const;
    // The caret at a byte index: a zero-width rectangle one line high.
    Rect caret_rect(std::size_t index) const;
    // Rectangles that cover the bytes [from, to), one per line.
    std::vector<Rect> range_rects(std::size_t from, std::size_t to) const;
    // The byte index one line up (-1) or down (+1) from index, keeping the x position; the
    // first or last index when there is no such line.
    std::size_t index_on_adjacent_line(std::size_t index, int direction) const;

    // The next (direction > 0) or previous grapheme boundary from index; index itself at the
    // ends of the text.
    std::size_t next_cursor(std::size_t index, int direction) const;
    // The first and one-past-last byte of the visual line that holds index.
    std::pair<std::size_t, std::size_t> line_bounds(std::size_t index) const;

    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

using Shaped = std::shared_ptr<const ShapedText>;

class TextRenderer {
  public:
    TextRenderer();

    Size measure(std::string_view text, double size);
    Size measure_weighted(std::string_view text, double size, int weight, int flag);
    // Wrapped at word boundaries (or anywhere when a word is too long) to max_width.
    Size measure_wrapped(std::string_view text, double size, int weight, double max_width);

    // Draw with the text's top-left corner at the transform's origin.
    void draw_text(surface::Scene& scene, const Affine& transform, std::string_view text,
                   const Color& color, double size);
    void draw_text_weighted(surface::Scene& scene, const Affine& transform, std::string_view text,
                            const Color& color, int weight, int flag, double size);
    void draw_wrapped(surface::Scene& scene, const Affine& transform, std::string_view text,
                      const Color& color, double size, int weight, double max_width);

    // A rich layout (richtext::RichTextLayout::shape) with its badges; spans without a colour
    // take color.
    void draw_rich(surface::Scene& scene, const Affine& transform,
                   const richtext::RichTextLayout& layout, const Color& color);

    // The cached layout of a text; max_width < 0 means one line per paragraph, unwrapped.
    Shaped shape(std::string_view text, const TextStyle& style, double max_width = -1);

    // Changes when the font set changes, so callers can key cached measurements on it.
    std::uint64_t generation() const;
};

// What the display lays out of a text: its first 1,000 lines, then a line "…"; and in an
// unbroken run of more than 1,000 characters, an invisible break opportunity after every
// 1,000. Nothing when the text is within both limits. The measuring and drawing calls of the
// renderer and rich layouts apply it; shape() does not (text inputs keep their bytes).
// lines_so_far, when given, carries the line count across the spans of one text.
inline constexpr std::size_t kMaxDisplayLines = 1000;
inline constexpr std::size_t kMaxDisplayRun = 1000;
std::optional<std::string> display_limited(std::string_view text,
                                           std::size_t* lines_so_far = nullptr);

// How many font-less glyphs (pango's unknown-glyph boxes) a text shapes to with the toolkit's
// font set: 0 means every character has a font.
int unknown_glyph_count(std::string_view text, const TextStyle& style = {});

}  // namespace pelk_ui::text_render
