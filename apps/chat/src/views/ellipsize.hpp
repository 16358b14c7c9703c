#pragma once
// Shortening a one-line text with "…" so that it fits a width.

#include <string>
#include <string_view>

#include "pelk_ui/text_render.hpp"

namespace views {

// Names longer than the commands allow (from agents or peers) are shown by their first 100
// characters and "…".
inline constexpr std::size_t kLongestShownName = 100;
std::string shorten_name(std::string_view name);

// The text (shortened as a name first) when it fits max_width at the size; else its longest prefix
// of whole code points that fits with "…" after it ("…" alone when no character fits); the empty
// text when max_width ≤ 0. Measured at the weight the text is drawn with: bold glyphs are wider.
std::string ellipsize(pelk_ui::text_render::TextRenderer& renderer, std::string_view text,
                      double size, double max_width, int weight = 0);

}  // namespace views
