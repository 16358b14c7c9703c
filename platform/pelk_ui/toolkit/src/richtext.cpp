// Rich text layouts: spans become pango attributes on one layout; backgrounds become badges.

#include "pelk_ui/richtext.hpp"

#include <cmath>
#include <unordered_map>

#include "text_engine.hpp"

namespace pelk_ui::richtext {
namespace {

// One cached result: the shaped text and the badge rectangles measured from it, which are valid
// only together.
struct Entry {
    text_render::Shaped shaped;
    std::vector<RichTextLayout::Badge> badges;
};

// The spans, size and options as one key text; a shaped rich layout is reused while the key
// recurs, with the same two-generation turnover as plain layouts.
std::string cache_key(const std::vector<RichSpan>& spans, double size, double max_width,
                      double badge_height, RichTextOptions options) {
    std::string key;
    // Appends the raw bytes, so sizes match only when they are bit for bit equal.
    auto put_double = [&key](double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put_double(size);
    put_double(max_width);
    put_double(badge_height);
    key += static_cast<char>(options.ellipsize | (options.justify << 1));
    for (const auto& s : spans) {
        // The length goes before the text so that span borders count: "ab" + "c" and "a" + "bc"
        // give different keys.
        std::uint32_t n = static_cast<std::uint32_t>(s.text.size());
        key.append(reinterpret_cast<const char*>(&n), sizeof n);
        key += s.text;
        // A flag byte precedes each optional colour, so a missing colour cannot be confused with
        // colour bytes. Any new span field that affects shaping or badges must be added to the key
        // too.
        key += static_cast<char>(s.color ? 1 : 0);
        if (s.color) key.append(reinterpret_cast<const char*>(s.color->data()), 3);
        key += static_cast<char>(s.background ? 1 : 0);
        if (s.background) key.append(reinterpret_cast<const char*>(s.background->data()), 3);
        key += static_cast<char>(s.style);
        key += static_cast<char>(s.underline | (s.strikethrough << 1));
    }
    return key;
}

class RichCache {
  public:
    const Entry* find(const std::string& key) {
        if (auto it = current_.find(key); it != current_.end()) return &it->second;
        if (auto it = previous_.find(key); it != previous_.end()) {
            // A hit in the older generation moves into the current one and so survives the next
            // turnover. insert takes the entry by value, so the copy exists before previous_ may
            // be replaced.
            return &insert(key, it->second);
        }
        return nullptr;
    }
    const Entry& insert(const std::string& key, Entry entry) {
        // At 1024 entries the current map becomes the previous one and the older generation is
        // dropped, so at most 2048 layouts are held.
        if (current_.size() >= 1024) {
            previous_ = std::move(current_);
            current_.clear();
        }
        return current_.insert_or_assign(key, std::move(entry)).first->second;
    }

  private:
    std::unordered_map<std::string, Entry> current_, previous_;
};

RichCache& cache() {
    // Never destroyed, so it stays usable during static destruction. It has no lock of its own;
    // shape reaches it under the engine mutex.
    static RichCache* instance = new RichCache();
    return *instance;
}

guint16 channel16(std::uint8_t c) {
    // Spreads 8 bits over Pango's 16-bit range: 255 * 257 = 65535 and 0 stays 0.
    return static_cast<guint16>(c * 257);
}

Entry build(const std::vector<RichSpan>& spans, double size, double max_width, double badge_height,
            RichTextOptions options) {
    std::string text;
    for (const auto& s : spans) text += s.text;
    PangoAttrList* attrs = pango_attr_list_new();
    std::size_t at = 0;
    for (const auto& s : spans) {
        // Pango attribute ranges are byte offsets into the UTF-8 text with an exclusive end, so
        // byte sizes are summed here, not characters.
        auto start = static_cast<guint>(at), end = static_cast<guint>(at + s.text.size());
        at += s.text.size();
        if (start == end) continue;
        auto add = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = end;
            // The list takes ownership of the attribute, so it must not be freed here.
            pango_attr_list_insert(attrs, a);
        };
        if (s.color)
            add(pango_attr_foreground_new(channel16((*s.color)[0]), channel16((*s.color)[1]),
                                          channel16((*s.color)[2])));
        if (s.style & kEmphasis) add(pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD));
        if (s.style & kItalic) add(pango_attr_style_new(PANGO_STYLE_ITALIC));
        if (s.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (s.strikethrough) add(pango_attr_strikethrough_new(TRUE));
    }
    // An infinite or NaN width becomes -1, which means no wrapping width; a negative one becomes
    // 0.
    double width = std::isfinite(max_width) ? std::max(max_width, 0.0) : -1;
    Entry entry;
    entry.shaped = text_render::detail::make_shaped(
        text, {size, 0, 0}, width, attrs, [&](PangoLayout* layout) {
            if (options.ellipsize && width >= 0) {
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                // A height of -1 lets Pango keep one line per paragraph and ellipsize it.
                pango_layout_set_height(layout, -1);
            }
            if (options.justify) pango_layout_set_justify(layout, TRUE);
        });
    pango_attr_list_unref(attrs);
    double fraction = std::isfinite(badge_height) ? std::clamp(badge_height, 0.1, 1.0) : 1.0;
    at = 0;
    for (const auto& s : spans) {
        // Adds up the sizes in the same order as the first pass, so the range matches the joined
        // text.
        std::size_t from = at, to = at + s.text.size();
        at = to;
        if (!s.background || from == to) continue;
        Color color = Color::rgb8((*s.background)[0], (*s.background)[1], (*s.background)[2]);
        // A range may yield several rectangles, and each gets its own badge.
        for (Rect r : entry.shaped->range_rects(from, to)) {
            double h = r.height() * fraction;
            double cy = r.center().y;
            // A text rectangle from y 0 to 20 with fraction 0.8 gives h = 16 and a badge from 2 to
            // 18, widened by 2 on each side, with radius min(8, 5) = 5.
            Rect badge{r.x0 - 2, cy - h / 2, r.x1 + 2, cy + h / 2};
            entry.badges.push_back({badge, color, std::min(h / 2, 5.0)});
        }
    }
    return entry;
}

}  // namespace

RichTextLayout RichTextLayout::shape(text_render::TextRenderer&, const std::vector<RichSpan>& spans,
                                     double size, double max_width, double badge_height,
                                     RichTextOptions options) {
    // The display's limits apply to the spans together: lines count across them.
    std::vector<RichSpan> limited_spans;
    std::size_t lines = 0;
    // The line count is carried from span to span, and spans after the limit are not looked at.
    // limited_spans stays empty while nothing needs cutting, which avoids copying the spans.
    for (std::size_t i = 0; i < spans.size() && lines < text_render::kMaxDisplayLines; ++i) {
        auto limited = text_render::display_limited(spans[i].text, &lines);
        if (limited && limited_spans.empty())
            limited_spans.assign(spans.begin(), spans.begin() + long(i));
        if (limited || !limited_spans.empty()) {
            // Once copying has begun, later spans must be added even if unchanged, or their text
            // would vanish.
            limited_spans.push_back(spans[i]);
            if (limited) limited_spans.back().text = std::move(*limited);
        }
        // The limit was reached exactly at the end of an uncut span. Copying up to and including
        // it leaves out the rest: reached in span 2 of 0 to 4, spans 0 to 2 are shown.
        if (lines >= text_render::kMaxDisplayLines && limited_spans.empty())
            limited_spans.assign(spans.begin(), spans.begin() + long(i) + 1);
    }
    const std::vector<RichSpan>& shown = limited_spans.empty() ? spans : limited_spans;
    // Held through lookup, build and the copies below, because entry points into the cache and a
    // later insert could drop what it points to.
    std::lock_guard lock(text_render::detail::engine_mutex());
    // Built from the limited spans, so inputs that differ only past the limit share one entry.
    std::string key = cache_key(shown, size, max_width, badge_height, options);
    const Entry* entry = cache().find(key);
    if (!entry) entry = &cache().insert(key, build(shown, size, max_width, badge_height, options));
    RichTextLayout layout;
    layout.shaped_ = entry->shaped;
    layout.badges_ = entry->badges;
    return layout;
}

Size RichTextLayout::size() const {
    // A default-constructed layout has no shaped text and reports an empty size.
    return shaped_ ? shaped_->size() : Size{};
}

}  // namespace pelk_ui::richtext

namespace pelk_ui::text_render {

void TextRenderer::draw_rich(surface::Scene& scene, const Affine& transform,
                             const richtext::RichTextLayout& layout, const Color& color) {
    if (!layout.shaped() || layout.shaped()->text().empty()) return;
    // Badges are painted first so that the text lies on top of them.
    for (const auto& badge : layout.badges()) {
        scene.fill_rounded_rect(transform, badge.rect, badge.radius, badge.color);
    }
    scene.draw_text(transform, {0, 0}, *layout.shaped(), color);
}

}  // namespace pelk_ui::text_render
