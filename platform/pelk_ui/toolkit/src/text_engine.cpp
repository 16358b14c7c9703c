// The shared pango engine: a private fontconfig set of explicit font files, so that text looks
// and measures the same on every machine that has the Debian font packages, whatever the user's
// own fontconfig says.

#include "text_engine.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstdio>

namespace pelk_ui::text_render {
namespace {

// Inter for the interface in the four weights the views use; DejaVu Sans for the symbols Inter
// lacks (✉ ☰ ☺ ➤ ✕ ▸ ▾); Noto for colour emoji; Droid for the fullwidth plus (U+FF0B); DejaVu
// Serif last, for the arrows no other face has (⤢).
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Italic.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
};

// Two rules a private configuration lacks. Pango asks for the generic family "emoji" for text in
// emoji presentation ("❤️", "☀️"); without an alias Inter's and DejaVu's text forms would
// win. Colour emoji come as bitmap strikes (109 px for Noto): fontconfig's scaling rule gives a
// bitmap font the matrix that scales it to the asked pixel size, else every emoji is drawn at
// its strike size.
constexpr const char* kConfigRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
<alias binding="same">
  <family>emoji</family>
  <prefer><family>Noto Color Emoji</family></prefer>
</alias>
<match target="font">
  <test name="outline" compare="eq"><bool>false</bool></test>
  <edit name="pixelsizefixupfactor" mode="assign">
    <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
  </edit>
</match>
<match target="font">
  <test name="outline" compare="eq"><bool>false</bool></test>
  <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
  <edit name="matrix" mode="assign">
    <times><name>matrix</name>
      <matrix><name>pixelsizefixupfactor</name> <double>0</double>
              <double>0</double> <name>pixelsizefixupfactor</name></matrix>
    </times>
  </edit>
  <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
</match>
</fontconfig>
)";

constexpr const char* kFamilies =
    "Inter, DejaVu Sans, Noto Color Emoji, Droid Sans Fallback, DejaVu Serif";

struct Engine {
    PangoFontMap* font_map = nullptr;
    PangoContext* context = nullptr;

    Engine() {
        FcConfig* config = FcConfigCreate();
        if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kConfigRules),
                                            FcTrue)) {
            std::fprintf(stderr, "pelk_ui: font configuration rules not loaded\n");
        }
        int added = 0;
        for (const char* file : kFontFiles) {
            if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file))) {
                ++added;
            } else {
                std::fprintf(stderr, "pelk_ui: font file missing: %s\n", file);
            }
        }
        if (added == 0) {
            // Without our files, the system's fonts still beat drawing nothing.
            FcConfigDestroy(config);
            config = FcInitLoadConfigAndFonts();
        }
        font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
        FcConfigDestroy(config);  // the font map holds its own reference

        context = pango_font_map_create_context(font_map);
        cairo_font_options_t* options = cairo_font_options_create();
        // Unhinted metrics and unrounded positions: sizes scale linearly and frames are
        // byte-identical from run to run.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(context, FALSE);
        pango_cairo_context_set_resolution(context, 96);
        PangoLanguage* language = pango_language_from_string("en-us");
        pango_context_set_language(context, language);
    }
};

bool has_colour_glyphs(PangoLayout* layout) {
    bool colour = false;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run || !PANGO_IS_FC_FONT(run->item->analysis.font)) continue;
        FcPattern* pattern = nullptr;
        g_object_get(run->item->analysis.font, "pattern", &pattern, nullptr);
        FcBool is_colour = FcFalse;
        if (pattern && FcPatternGetBool(pattern, FC_COLOR, 0, &is_colour) == FcResultMatch &&
            is_colour) {
            colour = true;
        }
    } while (!colour && pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    return colour;
}

Engine& engine() {
    // Never destroyed: layouts held by other static objects may outlive any exit order.
    static Engine* instance = new Engine();
    return *instance;
}

}  // namespace

ShapedText::Impl::~Impl() {
    for (auto& bitmap : bitmaps) cairo_surface_destroy(bitmap.surface);
    if (layout) g_object_unref(layout);
}

ShapedText::ShapedText(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShapedText::~ShapedText() {
    std::lock_guard lock(detail::engine_mutex());
    impl_.reset();
}

namespace detail {

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

PangoContext* engine_context() {
    return engine().context;
}

PangoFontDescription* font_description(const TextStyle& style) {
    static constexpr PangoWeight kWeights[] = {PANGO_WEIGHT_NORMAL, PANGO_WEIGHT_MEDIUM,
                                               PANGO_WEIGHT_SEMIBOLD, PANGO_WEIGHT_BOLD};
    PangoFontDescription* desc = pango_font_description_from_string(kFamilies);
    int weight = style.weight < 0 ? 0 : (style.weight > 3 ? 3 : style.weight);
    pango_font_description_set_weight(desc, kWeights[weight]);
    pango_font_description_set_style(
        desc, (style.flag & kFlagItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Sizes beyond a screen's height are mistakes; they must not overflow pango's units.
    double size = std::isfinite(style.size) && style.size > 0 ? std::min(style.size, 2000.0) : 1;
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    return desc;
}

Shaped make_shaped(std::string_view text, const TextStyle& style, double max_width,
                   PangoAttrList* attrs, const std::function<void(PangoLayout*)>& configure) {
    std::lock_guard lock(engine_mutex());
    auto impl = std::make_unique<ShapedText::Impl>();
    impl->text = std::string(text);
    impl->style = style;
    impl->max_width = max_width;
    PangoLayout* layout = pango_layout_new(engine().context);
    PangoFontDescription* desc = font_description(style);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (max_width >= 0) {
        double width = std::min(max_width, 1e6);
        pango_layout_set_width(layout, static_cast<int>(std::lround(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, impl->text.data(), static_cast<int>(impl->text.size()));
    if (attrs) pango_layout_set_attributes(layout, attrs);
    if (configure) configure(layout);
    impl->layout = layout;
    if (!impl->text.empty()) {
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        const double k = 1.0 / PANGO_SCALE;
        impl->size = {logical.width * k, logical.height * k};
        impl->ink = {ink.x * k, ink.y * k, (ink.x + ink.width) * k, (ink.y + ink.height) * k};
        impl->baseline = pango_layout_get_baseline(layout) * k;
        impl->lines = pango_layout_get_line_count(layout);
        impl->monochrome = !attrs && !has_colour_glyphs(layout);
    }
    return std::make_shared<const ShapedText>(std::move(impl));
}

namespace {

bool is_plain_scale(const Affine& t) {
    return t.b == 0 && t.c == 0 && t.a > 0 && t.a == t.d && t.a < 16;
}

void set_color(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// cairo refuses images of more than 32,767 pixels a side, and a refused image would put the
// whole frame's drawing into its error state; far below that, a copy costs more than drawing.
constexpr double kMaxBitmapSide = 4096;

bool fits_one_bitmap(const ShapedText::Impl& impl, double scale) {
    Rect box = impl.ink;
    double w = (std::max(box.x1, impl.size.width) - std::min(box.x0, 0.0)) * scale;
    double h = (std::max(box.y1, impl.size.height) - std::min(box.y0, 0.0)) * scale;
    return w + 2 <= kMaxBitmapSide && h + 2 <= kMaxBitmapSide;
}

const TextBitmap* bitmap_for(const ShapedText::Impl& impl, const Color& color, double scale) {
    for (auto& bitmap : impl.bitmaps) {
        if (bitmap.scale == scale && (impl.monochrome || bitmap.color == color)) return &bitmap;
    }
    // Few colours per text in practice; beyond four, the oldest copy goes.
    if (impl.bitmaps.size() >= 4) {
        cairo_surface_destroy(impl.bitmaps.front().surface);
        impl.bitmaps.erase(impl.bitmaps.begin());
    }
    Rect box = impl.ink;
    box.x0 = std::min(box.x0, 0.0);
    box.y0 = std::min(box.y0, 0.0);
    box.x1 = std::max(box.x1, impl.size.width);
    box.y1 = std::max(box.y1, impl.size.height);
    int x0 = static_cast<int>(std::floor(box.x0 * scale)) - 1;
    int y0 = static_cast<int>(std::floor(box.y0 * scale)) - 1;
    int x1 = static_cast<int>(std::ceil(box.x1 * scale)) + 1;
    int y1 = static_cast<int>(std::ceil(box.y1 * scale)) + 1;
    TextBitmap bitmap;
    bitmap.color = color;
    bitmap.scale = scale;
    bitmap.offset_x = x0;
    bitmap.offset_y = y0;
    bitmap.surface = cairo_image_surface_create(
        impl.monochrome ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    cairo_t* cr = cairo_create(bitmap.surface);
    cairo_translate(cr, -x0, -y0);
    cairo_scale(cr, scale, scale);
    set_color(cr, impl.monochrome ? Color{0, 0, 0, 1} : color);
    pango_cairo_show_layout(cr, impl.layout);
    cairo_destroy(cr);
    cairo_surface_flush(bitmap.surface);
    impl.bitmaps.push_back(bitmap);
    return &impl.bitmaps.back();
}

}  // namespace

void paint_shaped(cairo_t* cr, const Affine& t, Point origin, const ShapedText& text,
                  const Color& color) {
    const ShapedText::Impl& impl = text.impl();
    if (impl.text.empty() || color.a <= 0) return;
    std::lock_guard lock(engine_mutex());
    if (is_plain_scale(t) && fits_one_bitmap(impl, t.a)) {
        const TextBitmap* bitmap = bitmap_for(impl, color, t.a);
        Point device = t.apply(origin);
        // Whole device pixels: a cached bitmap can only be placed without resampling.
        double x = std::round(device.x) + bitmap->offset_x;
        double y = std::round(device.y) + bitmap->offset_y;
        cairo_save(cr);
        cairo_identity_matrix(cr);
        if (impl.monochrome) {
            set_color(cr, color);
            cairo_mask_surface(cr, bitmap->surface, x, y);
        } else {
            cairo_set_source_surface(cr, bitmap->surface, x, y);
            cairo_rectangle(cr, x, y, cairo_image_surface_get_width(bitmap->surface),
                            cairo_image_surface_get_height(bitmap->surface));
            cairo_fill(cr);
        }
        cairo_restore(cr);
        return;
    }
    cairo_save(cr);
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.e, t.f};
    cairo_set_matrix(cr, &m);
    set_color(cr, color);
    // Line by line, and only the lines that reach into the visible part: a layout far taller
    // than the surface costs what is seen, and no image of it is ever made.
    double clip_x0 = 0, clip_y0 = 0, clip_x1 = 0, clip_y1 = 0;
    cairo_clip_extents(cr, &clip_x0, &clip_y0, &clip_x1, &clip_y1);
    PangoLayoutIter* iter = pango_layout_get_iter(impl.layout);
    do {
        int top = 0, bottom = 0;
        pango_layout_iter_get_line_yrange(iter, &top, &bottom);
        double y0 = origin.y + top / double(PANGO_SCALE),
               y1 = origin.y + bottom / double(PANGO_SCALE);
        if (y1 < clip_y0 || y0 > clip_y1) continue;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        cairo_move_to(cr, origin.x + logical.x / double(PANGO_SCALE),
                      origin.y + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE));
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    cairo_restore(cr);
}

}  // namespace detail
}  // namespace pelk_ui::text_render

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// fontconfig keeps its character sets behind offsets that the leak checker cannot follow, so the
// font set that lives for the whole process looks leaked at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
#endif
