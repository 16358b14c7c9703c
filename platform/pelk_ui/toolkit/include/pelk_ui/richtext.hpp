#pragma once
// Rich text: a paragraph of spans with their own colours, backgrounds and styles, shaped as one
// pango layout (so wrapping and kerning run across span borders) and drawn with
// text_render::TextRenderer::draw_rich.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/text_render.hpp"

namespace pelk_ui::richtext {

using Rgb = std::array<std::uint8_t, 3>;

enum SpanStyle : std::uint8_t {
    kPlain = 0,
    kEmphasis = 1,  // semibold
    kItalic = 2,
};

struct RichSpan {
    std::string text;
    std::optional<Rgb> color;       // none: the colour draw_rich is given
    std::optional<Rgb> background;  // a rounded badge behind the span
    std::uint8_t style = kPlain;
    bool underline = false;
    bool strikethrough = false;

    static RichSpan plain(std::string_view text) {
        RichSpan span;
        span.text = std::string(text);
        return span;
    }
    bool operator==(const RichSpan&) const = default;
};

struct RichTextOptions {
    bool ellipsize = false;  // one line, cut with "…" at the width
    bool justify = false;
    bool operator==(const RichTextOptions&) const = default;
};

class RichTextLayout {
  public:
    struct Badge {
        Rect rect;  // relative to the layout's top-left corner
        Color color;
        double radius = 0;
    };

    // Shapes the spans at the size within max_width (wrapped at words). badge_height is the
    // fraction of a line's height that a span background covers, centred on the line.
    static RichTextLayout shape(text_render::TextRenderer& renderer,
                                const std::vector<RichSpan>& spans, double size, double max_width,
                                double badge_height, RichTextOptions options = {});

    Size size() const;
    const text_render::Shaped& shaped() const { return shaped_; }
    const std::vector<Badge>& badges() const { return badges_; }

  private:
    text_render::Shaped shaped_;
    std::vector<Badge> badges_;
};

}  // namespace pelk_ui::richtext
