/*
 * Cuts a message's text at its mentions and picks colours that keep their contrast on the given
 * surface. message_rich_spans walks the mentions by start with a byte cursor, emitting the plain
 * text before each accepted mention and the rest at the end. For the local user the badge colour
 * is settled first, through raise_background_contrast, because the text colour is then fitted to
 * it.
 */
#include "views/message_text.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "app/state/app_view.hpp"
#include "pelk_ui/color.hpp"
#include "views/colors.hpp"

namespace views {
namespace {

using pelk_ui::Color;
using pelk_ui::color_compat::ColorCompat;
using pelk_ui::richtext::Rgb;
using pelk_ui::richtext::RichSpan;

// UTF-8 continuation bytes have 10 as their top two bits. In "é" (C3 A9) offset 1 is inside the
// character, 0 and 2 are not; the end of the text counts as a boundary.
bool inside_character(std::string_view text, std::uint64_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

Rgb rgb_of(const Color& colour) {
    return {ColorCompat::r(colour), ColorCompat::g(colour), ColorCompat::b(colour)};
}

}  // namespace

Color raise_background_contrast(const Color& colour, const Color& toward, const Color& against,
                                double minimum) {
    if (pelk_ui::color::contrast_ratio(colour, against) >= minimum) return colour;
    // Small steps first, so the result stays as near to the original colour as the minimum allows.
    for (int k = 1; k <= 16; ++k) {
        Color candidate = mix_color(colour, toward, static_cast<float>(k) / 16.0f);
        if (pelk_ui::color::contrast_ratio(candidate, against) >= minimum) return candidate;
    }
    return ensure_contrast(toward, against, toward, minimum);
}

std::vector<RichSpan> message_rich_spans(const app::AppView& app, const doc::Message& message,
                                         const pelk_ui::theme::Theme& theme, const Color& surface) {
    std::string_view text = message.text;
    // References are sorted, so the message keeps its stored order. The stable sort tries mentions
    // with equal starts in that order.
    std::vector<std::reference_wrapper<const model::Mention>> mentions(message.mentions.begin(),
                                                                       message.mentions.end());
    std::stable_sort(
        mentions.begin(), mentions.end(),
        [](const model::Mention& a, const model::Mention& b) { return a.start < b.start; });

    std::vector<RichSpan> spans;
    std::uint64_t cursor = 0;
    for (const model::Mention& mention : mentions) {
        std::uint64_t start = mention.start;
        // Stored lengths come from peers: a huge one must not wrap around to a small end.
        std::uint64_t end = mention.len > std::numeric_limits<std::uint64_t>::max() - start
                                ? std::numeric_limits<std::uint64_t>::max()
                                : start + mention.len;
        // A skipped mention leaves the cursor where it was, so its characters fall into the next
        // plain span and no text is lost. In "hi @ann ok" a mention at 3 of length 4 gives "hi ",
        // "@ann" and " ok".
        if (start < cursor || end > text.size() || inside_character(text, start) ||
            inside_character(text, end)) {
            continue;
        }
        if (start > cursor) spans.push_back(RichSpan::plain(text.substr(cursor, start - cursor)));

        pelk_ui::presence::Rgb rgb = app.user_color(mention.user);
        Color user = Color::rgb8(rgb.r, rgb.g, rgb.b);
        RichSpan span = RichSpan::plain(text.substr(start, end - start));
        span.style = pelk_ui::richtext::kEmphasis;
        if (app.is_self(mention.user)) {
            Color tint = mix_color(user, surface, 0.78f);
            Color background = raise_background_contrast(tint, user, surface, 3.0);
            span.background = rgb_of(background);
            span.color = rgb_of(ensure_contrast(theme.text, background, theme.text, 4.5));
        } else {
            span.color = rgb_of(ensure_contrast(user, surface, theme.text, 4.5));
        }
        spans.push_back(std::move(span));
        cursor = end;
    }
    // Pushed even when empty, so an empty message still yields one span.
    spans.push_back(RichSpan::plain(text.substr(std::min<std::uint64_t>(cursor, text.size()))));
    return spans;
}

}  // namespace views
