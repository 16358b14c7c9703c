// TextRenderer: cached shaping, measuring and drawing of plain text.

#include "pelk_ui/text_render.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "pelk_ui/text_metrics.hpp"
#include "text_engine.hpp"

namespace pelk_ui::text_render {
namespace {

// Turns a string, style and width into a shared layout and answers questions about it. A
// TextRenderer looks the text up in one cache for the whole process, and make_shaped runs only
// when neither generation has an equal key. ShapedText then maps between byte indexes and
// positions, converting Pango units to logical pixels. Code that touches a layout or the cache
// holds the recursive engine mutex. The measuring and drawing methods first cut long text with
// display_limited, while shape() takes it as it is, so its indexes fit the caller's string.
struct Key {
    std::string text;
    TextStyle style;
    double max_width = -1;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::size_t h = std::hash<std::string>()(k.text);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<double>()(k.style.size));
        // Different pairs can give the same number, such as weight 1 with flag 0 and weight 0 with
        // flag 31; the full comparison in Key keeps them apart.
        mix(static_cast<std::size_t>(k.style.weight * 31 + k.style.flag));
        mix(std::hash<double>()(k.max_width));
        return h;
    }
};

// Two generations: a layout used since the last turnover survives the next one, so the texts of
// steady frames stay while texts no longer shown are dropped after at most two turnovers.
class LayoutCache {
  public:
    // The caller must hold engine_mutex: lookups write to lookup_ and both maps, which all
    // renderers share.
    Shaped get(std::string_view text, const TextStyle& style, double max_width) {
        // Reusing one key object keeps its string buffer, so a hit need not allocate a new key for
        // each lookup.
        lookup_.text.assign(text.data(), text.size());
        lookup_.style = style;
        lookup_.max_width = max_width;
        if (auto it = current_.find(lookup_); it != current_.end()) return it->second;
        Shaped shaped;
        if (auto it = previous_.find(lookup_); it != previous_.end()) {
            // Taken out by copy before the turnover below, which may discard the map it was found
            // in. Adding it to current_ is what lets a layout in use survive.
            shaped = it->second;
        } else {
            shaped = detail::make_shaped(text, style, max_width, nullptr);
        }
        // With 4096 entries the current map becomes the previous one and the older map is dropped,
        // so at most 8192 layouts are held.
        if (current_.size() >= kGenerationSize) {
            previous_ = std::move(current_);
            // A moved-from map is valid but its content is unspecified, so it is emptied
            // explicitly.
            current_.clear();
        }
        current_.emplace(lookup_, shaped);
        return shaped;
    }

  private:
    static constexpr std::size_t kGenerationSize = 4096;
    std::unordered_map<Key, Shaped, KeyHash> current_;
    std::unordered_map<Key, Shaped, KeyHash> previous_;
    Key lookup_;
};

LayoutCache& cache() {
    static LayoutCache* instance = new LayoutCache();  // never destroyed, like the engine
    return *instance;
}

// Pango units of a logical coordinate; out-of-range and NaN inputs must not overflow the cast.
int to_pango(double v) {
    if (!std::isfinite(v)) return 0;
    // The limit times 1024 units per pixel is 1,024,000,000, which fits a 32-bit int. A value of
    // 12.5 becomes 12800.
    return static_cast<int>(std::clamp(v, -1e6, 1e6) * PANGO_SCALE);
}

// For wrapped text: a width that is not finite means no limit (-1), while a negative one, such as
// space left over in a narrow column, becomes 0 and wraps as tightly as possible.
double sane_width(double max_width) {
    if (!std::isfinite(max_width)) return -1;
    return max_width < 0 ? 0 : max_width;
}

}  // namespace

// ShapedText ---------------------------------------------------------------------------------

const std::string& ShapedText::text() const {
    return impl_->text;
}
const TextStyle& ShapedText::style() const {
    return impl_->style;
}
Size ShapedText::size() const {
    return impl_->size;
}
double ShapedText::baseline() const {
    return impl_->baseline;
}
int ShapedText::line_count() const {
    return impl_->lines;
}

// Byte index of the caret position nearest to the point, in logical pixels from the layout's
// corner.
std::size_t ShapedText::index_at(Point point) const {
    if (impl_->text.empty()) return 0;
    std::lock_guard lock(detail::engine_mutex());
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(impl_->layout, to_pango(point.x), to_pango(point.y), &index,
                             &trailing);
    const char* base = impl_->text.c_str();
    const char* p = base + index;
    // Pango names the character hit and how many characters to step past it. On the right half of
    // "a" in "ab" it gives 0 with trailing 1, so the result is 1. The loop stops at the
    // terminator.
    for (int i = 0; i < trailing && *p; ++i) p = g_utf8_next_char(p);
    return static_cast<std::size_t>(p - base);
}

Rect ShapedText::caret_rect(std::size_t index) const {
    std::lock_guard lock(detail::engine_mutex());
    // Pango accepts only indexes within the text, so larger ones mean the end.
    index = std::min(index, impl_->text.size());
    PangoRectangle strong, weak;
    pango_layout_get_cursor_pos(impl_->layout, static_cast<int>(index), &strong, &weak);
    const double k = 1.0 / PANGO_SCALE;
    // Only the strong caret is used, the one for text in the paragraph's base direction. The
    // rectangle has no width; callers draw their own bar around x0.
    return {strong.x * k, strong.y * k, strong.x * k, (strong.y + strong.height) * k};
}

// Rectangles covering a byte range, in logical pixels from the layout's corner. The ends may come
// in either order, and an empty range gives none.
std::vector<Rect> ShapedText::range_rects(std::size_t from, std::size_t to) const {
    std::vector<Rect> rects;
    if (from > to) std::swap(from, to);
    to = std::min(to, impl_->text.size());
    if (from >= to) return rects;
    std::lock_guard lock(detail::engine_mutex());
    const double k = 1.0 / PANGO_SCALE;
    PangoLayoutIter* iter = pango_layout_get_iter(impl_->layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        int start = line->start_index;
        int end = start + line->length;
        int a = std::max<int>(start, static_cast<int>(from));
        int b = std::min<int>(end, static_cast<int>(to));
        // In a do-while loop, continue still runs the condition, so the iterator moves on. A
        // line's length leaves out its line break, so a range holding only a break yields no
        // rectangle.
        if (a >= b) continue;
        PangoRectangle line_rect;
        pango_layout_iter_get_line_extents(iter, nullptr, &line_rect);
        int* ranges = nullptr;
        int count = 0;
        // One line can give several ranges where text directions mix. The array holds start and
        // end pairs and is the caller's to free.
        pango_layout_line_get_x_ranges(line, a, b, &ranges, &count);
        for (int i = 0; i < count; ++i) {
            // The line's full height is used and not that of the glyphs, so a highlight has no
            // steps within a line.
            rects.push_back({ranges[2 * i] * k, line_rect.y * k, ranges[2 * i + 1] * k,
                             (line_rect.y + line_rect.height) * k});
        }
        g_free(ranges);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return rects;
}

std::size_t ShapedText::index_on_adjacent_line(std::size_t index, int direction) const {
    std::lock_guard lock(detail::engine_mutex());
    index = std::min(index, impl_->text.size());
    int line = 0, x = 0;
    pango_layout_index_to_line_x(impl_->layout, static_cast<int>(index), FALSE, &line, &x);
    int target = line + (direction < 0 ? -1 : 1);
    // Above the first line the caret goes to the start of the text, and below the last line to its
    // end.
    if (target < 0) return 0;
    if (target >= pango_layout_get_line_count(impl_->layout)) return impl_->text.size();
    PangoLayoutLine* l = pango_layout_get_line_readonly(impl_->layout, target);
    int result = 0, trailing = 0;
    pango_layout_line_x_to_index(l, x, &result, &trailing);
    const char* base = impl_->text.c_str();
    const char* p = base + result;
    for (int i = 0; i < trailing && *p; ++i) p = g_utf8_next_char(p);
    std::size_t out = static_cast<std::size_t>(p - base);
    // x_to_index past a wrapped line's end lands on the next line's first byte; stay on target.
    std::size_t line_end = static_cast<std::size_t>(l->start_index + l->length);
    if (out > line_end) out = line_end;
    return out;
}

// Steps over whole cursor positions, not bytes or code points. In "e" plus a combining accent plus
// "x", going right from 0 skips the accent and gives byte 3.
std::size_t ShapedText::next_cursor(std::size_t index, int direction) const {
    const std::string& text = impl_->text;
    index = std::min(index, text.size());
    if (text.empty()) return 0;
    std::lock_guard lock(detail::engine_mutex());
    int n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(impl_->layout, &n_attrs);
    const char* base = text.c_str();
    // Pango's attributes are counted per character, so the byte index is converted on the way in
    // and back on the way out.
    long chars = g_utf8_pointer_to_offset(base, base + index);
    long total = n_attrs - 1;  // one attribute per character plus one for the end
    long i = chars;
    // Moves at least one character before testing, so a call from a valid position does not stay
    // there. At either end this overshoots by one, and the clamp brings it back.
    do {
        i += direction > 0 ? 1 : -1;
    } while (i > 0 && i < total && !attrs[i].is_cursor_position);
    i = std::clamp(i, 0L, total);
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(base, i) - base);
}

// Bounds of the displayed line holding index, without its line break: in "ab\ncd", index 4 gives 3
// to 5 and index 1 gives 0 to 2.
std::pair<std::size_t, std::size_t> ShapedText::line_bounds(std::size_t index) const {
    index = std::min(index, impl_->text.size());
    if (impl_->text.empty()) return {0, 0};
    std::lock_guard lock(detail::engine_mutex());
    int line = 0, x = 0;
    pango_layout_index_to_line_x(impl_->layout, static_cast<int>(index), FALSE, &line, &x);
    PangoLayoutLine* l = pango_layout_get_line_readonly(impl_->layout, line);
    if (!l) return {0, impl_->text.size()};
    return {static_cast<std::size_t>(l->start_index),
            static_cast<std::size_t>(l->start_index + l->length)};
}

// TextRenderer -------------------------------------------------------------------------------

TextRenderer::TextRenderer() {
    std::lock_guard lock(detail::engine_mutex());
    detail::engine_context();  // build the font set now rather than in the first frame
}

Shaped TextRenderer::shape(std::string_view text, const TextStyle& style, double max_width) {
    std::lock_guard lock(detail::engine_mutex());
    // All negative widths become -1, so unwrapped text has one cache entry whatever negative value
    // the caller used.
    return cache().get(text, style, max_width < 0 ? -1 : sane_width(max_width));
}

Size TextRenderer::measure(std::string_view text, double size) {
    return measure_weighted(text, size, 0, 0);
}

Size TextRenderer::measure_weighted(std::string_view text, double size, int weight, int flag) {
    // Empty text has no height either; for the height of an empty line, measure a sample such as
    // "Ag".
    if (text.empty()) return {};
    // Holds a value only if the text had to be altered. It must stay a named local, because the
    // view passed to shape() points into it.
    auto limited = display_limited(text);
    return shape(limited ? *limited : text, {size, weight, flag})->size();
}

Size TextRenderer::measure_wrapped(std::string_view text, double size, int weight,
                                   double max_width) {
    if (text.empty()) return {};
    auto limited = display_limited(text);
    // A negative width counts as 0 here and not as unlimited, since sane_width runs before shape()
    // sees it.
    return shape(limited ? *limited : text, {size, weight, 0}, sane_width(max_width))->size();
}

void TextRenderer::draw_text(surface::Scene& scene, const Affine& transform, std::string_view text,
                             const Color& color, double size) {
    draw_text_weighted(scene, transform, text, color, 0, 0, size);
}

void TextRenderer::draw_text_weighted(surface::Scene& scene, const Affine& transform,
                                      std::string_view text, const Color& color, int weight,
                                      int flag, double size) {
    if (text.empty()) return;
    auto limited = display_limited(text);
    // Drawn at the origin, so the transform alone sets the place. Text and style form the same key
    // as in measure_weighted, so the drawn size equals the measured one.
    scene.draw_text(transform, {0, 0}, *shape(limited ? *limited : text, {size, weight, flag}),
                    color);
}

void TextRenderer::draw_wrapped(surface::Scene& scene, const Affine& transform,
                                std::string_view text, const Color& color, double size, int weight,
                                double max_width) {
    if (text.empty()) return;
    auto limited = display_limited(text);
    // Limits text and width exactly as measure_wrapped does; if one changes, so must the other, or
    // the drawn lines no longer fit the measured height.
    scene.draw_text(transform, {0, 0},
                    *shape(limited ? *limited : text, {size, weight, 0}, sane_width(max_width)),
                    color);
}

std::uint64_t TextRenderer::generation() const {
    return 1;
}

int unknown_glyph_count(std::string_view text, const TextStyle& style) {
    if (text.empty()) return 0;
    // Shaped directly and not through the cache, so checking for missing glyphs does not push out
    // layouts in use.
    Shaped shaped = detail::make_shaped(text, style, -1, nullptr);
    std::lock_guard lock(detail::engine_mutex());
    int unknown = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(shaped->impl().layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        // Pango gives a null run at the end of each line; continue still advances the iterator.
        if (!run) continue;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
            if (run->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                // Line and paragraph separators shape to empty glyphs, not missing ones.
                if (run->glyphs->glyphs[i].glyph != PANGO_GLYPH_EMPTY) ++unknown;
            }
        }
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return unknown;
}

}  // namespace pelk_ui::text_render

namespace pelk_ui::text_metrics {

// Line height in logical pixels, rounded up to whole device pixels. Size 13 gives 16.25 and so 17
// at scale 1; at scale 2 it is 32.5, rounded to 33 and returned as 16.5.
double line_height_px(double size, double scale) {
    // Written as a negated comparison so that NaN fails it as well; a bad scale counts as 1 and a
    // bad size gives height 0.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    if (!(size > 0) || !std::isfinite(size)) return 0;
    // The epsilon keeps an exact product (12 × 1.25 = 15) from rounding up a whole pixel.
    return std::ceil(1.25 * size * scale - 1e-9) / scale;
}

}  // namespace pelk_ui::text_metrics
