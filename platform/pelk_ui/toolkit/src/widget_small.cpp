// Avatar, Button and tooltips.

#include <glib.h>

#include <algorithm>

#include "pelk_ui/color.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "pelk_ui/widget/avatar.hpp"
#include "pelk_ui/widget/button.hpp"
#include "pelk_ui/widget/tooltip.hpp"

namespace pelk_ui::widget {

namespace avatar {
namespace {

// The first letter or digit of a word, upper-cased, as UTF-8.
std::string initial_of(std::string_view word) {
    const char* p = word.data();
    const char* end = word.data() + word.size();
    while (p < end) {
        gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib returns -1 for an invalid sequence and -2 for one cut off at the end. Either one
        // abandons the word, because stepping on from broken bytes could run past its end.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return {};
        if (g_unichar_isalnum(c)) {
            char buffer[8];
            int n = g_unichar_to_utf8(g_unichar_toupper(c), buffer);
            // g_unichar_to_utf8 writes at most six bytes and no terminator, so the length has to
            // be passed along.
            return std::string(buffer, n);
        }
        p = g_utf8_next_char(p);
    }
    return {};
}

}  // namespace

// Joins the initials of the first and last words that have one: "Ada Mary Lovelace" gives "AL",
// "ada" gives "A" and "Ada - 42" gives "A4", because the dash yields no initial. A name without
// letters or digits gives an empty string.
std::string Avatar::initials_for_name(std::string_view name) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < name.size()) {
        while (i < name.size() && space(name[i])) ++i;
        std::size_t start = i;
        while (i < name.size() && !space(name[i])) ++i;
        // Trailing blanks end the scan with start equal to i, which must not add an empty word.
        if (i > start) words.push_back(name.substr(start, i - start));
    }
    std::vector<std::string> letters;
    for (auto w : words) {
        std::string l = initial_of(w);
        if (!l.empty()) letters.push_back(l);
    }
    if (letters.empty()) return {};
    if (letters.size() == 1) return letters[0];
    return letters.front() + letters.back();
}

// Paints an opaque disc inside the shorter side of the square and centres the initials on it, in
// white or dark ink by contrast with the disc colour.
void Avatar::draw_at(surface::Scene& scene, text_render::TextRenderer& renderer,
                     const Affine& transform, const Rect& square, std::string_view initials,
                     const Color& color) {
    double r = std::min(square.width(), square.height()) / 2;
    // Written as a negation so that a NaN radius is rejected together with zero and negative ones.
    if (!(r > 0)) return;
    Point c = square.center();
    scene.fill_circle(transform, c, r, color.with_alpha(1));
    if (initials.empty()) return;
    Color white{1, 1, 1, 1}, ink = Color::rgb8(0x14, 0x16, 0x1c);
    Color text =
        color::contrast_ratio(white, color) >= color::contrast_ratio(ink, color) ? white : ink;
    // A square of 40 has r = 20 and text of size 16. With r = 4 the product is 3.2, so the floor
    // of 4 applies.
    double size = std::max(r * 0.8, 4.0);
    Size m = renderer.measure_weighted(initials, size, 2, 0);
    renderer.draw_text_weighted(
        scene, transform * Affine::translate(c.x - m.width / 2, c.y - m.height / 2), initials, text,
        2, 0, size);
}

}  // namespace avatar

namespace button {

// Colours are settled in a fixed order: style, then hover, then disabled. The outline is derived
// from the final fill, so a new state has to be applied before the shape is painted.
void Button::draw(surface::Scene& scene, text_render::TextRenderer& renderer,
                  const theme::Theme& theme, const Affine& transform, const Rect& rect) const {
    if (rect.is_empty()) return;
    Color fill = theme.button_fill;
    Color text = theme.text;
    switch (style) {
        case ButtonStyle::Plain:
            break;
        case ButtonStyle::Selected:
            fill = theme.accent.with_alpha(0.28f);
            // Mixes the translucent accent with the normal button fill first, so the hover and
            // outline steps below work from the blended colour.
            fill = color::over(fill, theme.button_fill);
            text = theme.on_accent;
            break;
        case ButtonStyle::Destructive:
            fill = theme.danger;
            text = theme.on_surface(theme.danger);
            break;
        case ButtonStyle::Primary:
            fill = theme.accent;
            text = theme.on_surface(theme.accent);
            break;
    }
    if (hovered && !disabled) {
        fill = color::over(tokens::colors::Colors::hairline_on(fill, 0x22), fill);
    }
    if (disabled) {
        // Scales the alpha the fill already has, so an opaque fill ends at 0.55. The text colour
        // chosen by the style is replaced, whichever style it was.
        fill = fill.with_alpha(fill.a * 0.55f);
        text = theme.muted_text.with_alpha(0.7f);
    }
    scene.fill_rounded_rect(transform, rect, radius, fill);
    surface::edge_outline(scene, transform, rect, radius, fill);
    if (label.empty()) return;
    Size m = renderer.measure_weighted(label, font_size, weight, 0);
    Point c = rect.center();
    renderer.draw_text_weighted(
        scene, transform * Affine::translate(c.x - m.width / 2, c.y - m.height / 2), label, text,
        weight, 0, font_size);
}

}  // namespace button

namespace tooltip {

TooltipHost::TooltipHost(std::function<Clock::time_point()> clock, std::chrono::milliseconds delay)
    : clock_(std::move(clock)), delay_(delay) {}

// Returns true when the tooltip state changed. An equal candidate returns early and leaves since_
// alone, so moving the pointer within one target does not restart the delay.
bool TooltipHost::on_pointer(std::optional<Tooltip> candidate, Clock::time_point now) {
    if (candidate == current_) return false;
    if (!candidate) {
        hide();
        return true;
    }
    // From one shown tooltip straight to the next: the user is already reading tooltips.
    bool keep_shown = is_shown();
    current_ = std::move(candidate);
    shown_ = keep_shown;
    since_ = now;
    // Without a delay the tooltip shows right here, with no tick() needed.
    if (!shown_ && delay_.count() <= 0) shown_ = true;
    return true;
}

// Returns true when this call makes a waiting tooltip visible. With a delay of 500 ms and since_
// at 1000 ms, a tick at 1499 returns false and one at 1500 returns true.
bool TooltipHost::tick(Clock::time_point now) {
    if (!is_pending()) return false;
    if (now - since_ < delay_) return false;
    shown_ = true;
    return true;
}

// Gives the candidate's text during the delay as well; shown_ plays no part here.
std::optional<std::string> TooltipHost::text() const {
    if (!current_) return std::nullopt;
    return current_->text;
}

void TooltipHost::hide() {
    current_.reset();
    shown_ = false;
}

// Places the box centred below the anchor, flips it above when only that side has room, then
// clamps it into the bounds. If neither side fits, it stays below and the clamp may push it over
// the anchor.
void draw_hover_tooltip(surface::Scene& scene, text_render::TextRenderer& renderer,
                        const theme::Theme& theme, const Affine& transform, std::string_view text,
                        const Rect& anchor, const Rect& bounds) {
    if (text.empty()) return;
    constexpr double kSize = 12, kPadX = 9, kPadY = 5, kGap = 6, kMargin = 6;
    // Size 12 and wrap width 320 must match the draw_wrapped call below, or the text would break
    // differently from the box measured for it.
    Size m = renderer.measure_wrapped(text, kSize, 0, 320);
    double w = m.width + 2 * kPadX, h = m.height + 2 * kPadY;
    double x = anchor.center().x - w / 2;
    double y = anchor.y1 + kGap;
    // With bounds from 0 to 800, an anchor from 760 to 790 and h = 24, the box below would end at
    // 820, past 794. Above, it starts at 730, which is at least 6, so it flips.
    if (y + h > bounds.y1 - kMargin && anchor.y0 - kGap - h >= bounds.y0 + kMargin) {
        y = anchor.y0 - kGap - h;
    }
    // std::clamp needs its upper limit to be no less than its lower one, which the inner max
    // ensures. A box too wide for the bounds therefore sticks to the left margin and runs over on
    // the right.
    x = std::clamp(x, bounds.x0 + kMargin, std::max(bounds.x1 - kMargin - w, bounds.x0 + kMargin));
    y = std::clamp(y, bounds.y0 + kMargin, std::max(bounds.y1 - kMargin - h, bounds.y0 + kMargin));
    Rect box{x, y, x + w, y + h};
    surface::shadow(scene, transform, box, 6, 4, Color{0, 0, 0, 0.25f});
    scene.fill_rounded_rect(transform, box, 6, theme.popover);
    surface::edge_outline(scene, transform, box, 6, theme.popover);
    renderer.draw_wrapped(scene, transform * Affine::translate(x + kPadX, y + kPadY), text,
                          theme.text, kSize, 0, 320);
}

}  // namespace tooltip
}  // namespace pelk_ui::widget
