// CairoScene: the scene rasterised by cairo into caller-owned ARGB32 pixels.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "text_engine.hpp"

namespace pelk_ui::surface {

double clamp_radius(const Rect& rect, double radius) {
    if (!(radius > 0)) return 0;
    double limit = std::min(rect.width(), rect.height()) / 2;
    return std::min(radius, std::max(limit, 0.0));
}

struct CairoScene::Impl {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int depth = 0;
    std::vector<float> layers;  // per open push: the opacity of a group, or < 0 for a plain clip
};

namespace {

void set_transform(cairo_t* cr, const Affine& t) {
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.e, t.f};
    cairo_set_matrix(cr, &m);
}

void set_color(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void rounded_path(cairo_t* cr, const Rect& r, double radius) {
    radius = clamp_radius(r, radius);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x0, r.y0, r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x1 - radius, r.y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.x1 - radius, r.y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x0 + radius, r.y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x0 + radius, r.y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

bool finite(double v) {
    return std::isfinite(v);
}

void stroke_style(cairo_t* cr, double width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_miter_limit(cr, 4);
}

// Small antialiased shapes (cards, chips, buttons, avatars) recur every frame at the same sizes.
// Scan-converting each one costs microseconds; a cached coverage mask, composited with the
// colour, costs a fraction of that. Positions and sizes are quantised to a quarter device pixel,
// so a mask is reused wherever the same shape lands on the same sub-pixel phase.
enum class ShapeKind : std::uint8_t { FillRounded, StrokeRounded, FillCircle, StrokeCircle };

struct MaskKey {
    ShapeKind kind;
    int w, h;    // quarter pixels
    int radius;  // quarter pixels
    int stroke;  // quarter pixels
    int fx, fy;  // sub-pixel phase, quarter pixels
    bool operator==(const MaskKey&) const = default;
};

struct MaskKeyHash {
    std::size_t operator()(const MaskKey& k) const {
        std::size_t h = static_cast<std::size_t>(k.kind);
        for (int v : {k.w, k.h, k.radius, k.stroke, k.fx, k.fy})
            h = h * 1000003u ^ static_cast<std::size_t>(v);
        return h;
    }
};

struct Mask {
    cairo_surface_t* surface = nullptr;
    int origin_x = 0, origin_y = 0;  // mask corner relative to the shape's whole-pixel corner
};

class MaskCache {
  public:
    std::mutex mutex;
    const Mask& get(const MaskKey& key) {
        auto it = masks_.find(key);
        if (it != masks_.end()) return it->second;
        if (masks_.size() >= 2048) clear();
        return masks_.emplace(key, render(key)).first->second;
    }

  private:
    void clear() {
        for (auto& [k, m] : masks_) cairo_surface_destroy(m.surface);
        masks_.clear();
    }
    static Mask render(const MaskKey& k) {
        const double q = 0.25;
        double pad = k.stroke * q / 2 + 1;
        Mask m;
        m.origin_x = -static_cast<int>(std::ceil(pad));
        m.origin_y = m.origin_x;
        int w = static_cast<int>(std::ceil(k.w * q + k.fx * q + 2 * pad)) + 1;
        int h = static_cast<int>(std::ceil(k.h * q + k.fy * q + 2 * pad)) + 1;
        m.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* cr = cairo_create(m.surface);
        cairo_translate(cr, -m.origin_x + k.fx * q, -m.origin_y + k.fy * q);
        Rect r{0, 0, k.w * q, k.h * q};
        switch (k.kind) {
            case ShapeKind::FillRounded:
            case ShapeKind::StrokeRounded:
                rounded_path(cr, r, k.radius * q);
                break;
            case ShapeKind::FillCircle:
            case ShapeKind::StrokeCircle:
                cairo_new_sub_path(cr);
                cairo_arc(cr, r.x1 / 2, r.y1 / 2, r.x1 / 2, 0, 2 * M_PI);
                break;
        }
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        if (k.kind == ShapeKind::StrokeRounded || k.kind == ShapeKind::StrokeCircle) {
            stroke_style(cr, k.stroke * q);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(m.surface);
        return m;
    }
    std::unordered_map<MaskKey, Mask, MaskKeyHash> masks_;
};

MaskCache& mask_cache() {
    static MaskCache* cache = new MaskCache();  // process lifetime, shared by every scene
    return *cache;
}

// Paints a small shape from the mask cache when the transform is a plain scale and translation;
// answers false when the caller must draw the path itself.
bool paint_cached(cairo_t* cr, const Affine& t, ShapeKind kind, const Rect& rect, double radius,
                  double stroke, const Color& color) {
    if (!(t.b == 0 && t.c == 0 && t.a > 0 && t.a == t.d)) return false;
    const double s = t.a;
    double w = rect.width() * s, h = rect.height() * s;
    if (w > 256 || h > 256) return false;  // big panels are few; masks would only cost memory
    Point corner = t.apply(rect.origin());
    double ix = std::floor(corner.x), iy = std::floor(corner.y);
    MaskKey key{kind,
                static_cast<int>(std::lround(w * 4)),
                static_cast<int>(std::lround(h * 4)),
                static_cast<int>(std::lround(clamp_radius(rect, radius) * s * 4)),
                static_cast<int>(std::lround(stroke * s * 4)),
                static_cast<int>(std::lround((corner.x - ix) * 4)),
                static_cast<int>(std::lround((corner.y - iy) * 4))};
    if (key.fx == 4) {
        key.fx = 0;
        ix += 1;
    }
    if (key.fy == 4) {
        key.fy = 0;
        iy += 1;
    }
    std::lock_guard lock(mask_cache().mutex);
    const Mask& mask = mask_cache().get(key);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    set_color(cr, color);
    cairo_mask_surface(cr, mask.surface, ix + mask.origin_x, iy + mask.origin_y);
    cairo_restore(cr);
    return true;
}
// A large translucent outline (a call tile's hairline) stays put frame after frame, and cairo
// scan-converts it anew each time. Its coverage is kept instead, rendered once by cairo at the
// very same device position less whole pixels, and composited with the colour. Only
// translucent colours: for those cairo composites its spans as a mask composite does, while an
// opaque colour goes through a blend that rounds differently.
struct OutlineKey {
    double x0, y0, x1, y1, radius, width;
    double a, d, e, f;  // the transform: a scale and a whole-pixel translation
    bool operator==(const OutlineKey&) const = default;
};

struct Outline {
    OutlineKey key;
    cairo_surface_t* mask = nullptr;
    int x = 0, y = 0;  // the mask's device pixel origin
    std::size_t bytes = 0;
    std::uint64_t used = 0;
};

class OutlineCache {
  public:
    std::mutex mutex;
    void begin_scene() {
        ++scene_;
        std::erase_if(entries_, [&](Outline& entry) {
            if (entry.used + kKeptScenes >= scene_) return false;
            drop(entry);
            return true;
        });
    }
    const Outline& get(const OutlineKey& k) {
        for (auto& entry : entries_) {
            if (entry.key == k) {
                entry.used = scene_;
                return entry;
            }
        }
        Outline made = render(k);
        made.used = scene_;
        while (bytes_ + made.bytes > kBudget && !entries_.empty()) {
            auto oldest =
                std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& x, const auto& y) { return x.used < y.used; });
            drop(*oldest);
            entries_.erase(oldest);
        }
        bytes_ += made.bytes;
        entries_.push_back(made);
        return entries_.back();
    }

  private:
    static constexpr std::uint64_t kKeptScenes = 4;
    static constexpr std::size_t kBudget = 8u << 20;
    void drop(Outline& entry) {
        bytes_ -= entry.bytes;
        cairo_surface_destroy(entry.mask);
    }
    static Outline render(const OutlineKey& k) {
        Outline o;
        o.key = k;
        double pad = k.width * std::max(k.a, k.d) / 2 + 2;
        o.x = static_cast<int>(std::floor(k.a * k.x0 + k.e - pad));
        o.y = static_cast<int>(std::floor(k.d * k.y0 + k.f - pad));
        int w = static_cast<int>(std::ceil(k.a * k.x1 + k.e + pad)) - o.x;
        int h = static_cast<int>(std::ceil(k.d * k.y1 + k.f + pad)) - o.y;
        o.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        o.bytes = std::size_t(cairo_image_surface_get_stride(o.mask)) * std::size_t(h);
        cairo_t* cr = cairo_create(o.mask);
        // Whole pixels off a whole-pixel translation: the device coordinates differ from the
        // frame's by whole pixels exactly, so every pixel gets the same coverage.
        cairo_matrix_t m{k.a, 0, 0, k.d, k.e - o.x, k.f - o.y};
        cairo_set_matrix(cr, &m);
        rounded_path(cr, {k.x0, k.y0, k.x1, k.y1}, k.radius);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        stroke_style(cr, k.width);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(o.mask);
        return o;
    }
    std::vector<Outline> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t scene_ = 0;
};

OutlineCache& outline_cache() {
    static OutlineCache* cache = new OutlineCache();  // process lifetime, shared by every scene
    return *cache;
}

// Paints a translucent outline from its kept coverage; answers false when the caller must
// stroke it itself.
bool paint_kept_outline(cairo_t* cr, const Affine& t, const Rect& rect, double radius, double width,
                        const Color& color) {
    if (!(color.a < 1)) return false;
    if (t.b != 0 || t.c != 0 || !(t.a > 0) || !(t.d > 0)) return false;
    if (t.e != std::floor(t.e) || t.f != std::floor(t.f)) return false;
    // A box beyond this would cost more memory than the strokes it spares.
    if (rect.width() * t.a > 2048 || rect.height() * t.d > 2048) return false;
    OutlineKey key{rect.x0, rect.y0, rect.x1, rect.y1, radius, width, t.a, t.d, t.e, t.f};
    std::lock_guard lock(outline_cache().mutex);
    const Outline& outline = outline_cache().get(key);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    set_color(cr, color);
    cairo_mask_surface(cr, outline.mask, outline.x, outline.y);
    cairo_restore(cr);
    return true;
}

bool drawable(const Rect& r) {
    return finite(r.x0) && finite(r.y0) && finite(r.x1) && finite(r.y1) && !r.is_empty();
}
bool invertible(const Affine& t) {
    double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0 && finite(t.e) && finite(t.f);
}

}  // namespace

namespace {

// A picture painted scaled into the same place frame after frame (a call's camera tiles, the
// self view) is resampled once: the scaled pixels of the whole-pixel box around the
// destination are kept, and each frame only copies them through the clip. The copy lands on
// the same device pixels with the same samples, so the frame's pixels are those of scaling
// in place.
struct ScaledKey {
    std::uint64_t image_id;
    double a, d;                // the transform's scale
    double fx, fy;              // the destination's corner within its whole device pixel
    double width, height;       // the destination, in the transform's units
    double sx0, sy0, sx1, sy1;  // the source rect
    bool operator==(const ScaledKey&) const = default;
};

struct Scaled {
    ScaledKey key;
    cairo_surface_t* surface = nullptr;
    std::size_t bytes = 0;
    std::uint64_t used = 0;  // the last scene that painted it
};

class ScaledCache {
  public:
    std::mutex mutex;
    // A scene starts: boxes that the last few scenes did not use go (a new video picture
    // replaces its tile's box every frame).
    void begin_scene() {
        ++scene_;
        std::erase_if(entries_, [&](Scaled& entry) {
            if (entry.used + kKeptScenes >= scene_) return false;
            bytes_ -= entry.bytes;
            cairo_surface_destroy(entry.surface);
            return true;
        });
    }
    // The cached box for `key`, rendered by `render` when missing.
    cairo_surface_t* get(const ScaledKey& key, int width, int height,
                         const std::function<void(cairo_t*)>& render) {
        for (auto& entry : entries_) {
            if (entry.key == key) {
                entry.used = scene_;
                return entry.surface;
            }
        }
        Scaled made{key, cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                    std::size_t(width) * std::size_t(height) * 4, scene_};
        cairo_t* cr = cairo_create(made.surface);
        render(cr);
        cairo_destroy(cr);
        cairo_surface_flush(made.surface);
        // Beyond the budget the least recently used boxes go, never the one just made.
        while (bytes_ + made.bytes > kBudget && !entries_.empty()) {
            auto oldest =
                std::min_element(entries_.begin(), entries_.end(),
                                 [](const auto& x, const auto& y) { return x.used < y.used; });
            bytes_ -= oldest->bytes;
            cairo_surface_destroy(oldest->surface);
            entries_.erase(oldest);
        }
        bytes_ += made.bytes;
        entries_.push_back(made);
        return made.surface;
    }

  private:
    // A main window and a floating one each paint a scene per frame.
    static constexpr std::uint64_t kKeptScenes = 4;
    static constexpr std::size_t kBudget = 24u << 20;
    std::vector<Scaled> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t scene_ = 0;
};

ScaledCache& scaled_cache() {
    static ScaledCache* cache = new ScaledCache();  // process lifetime, shared by every scene
    return *cache;
}

// Paints the picture's source rect scaled onto dest: cairo's bilinear resampling, padded at
// the picture's edges.
void paint_scaled(cairo_t* cr, cairo_surface_t* picture, const Rect& dest, const Rect& source) {
    cairo_translate(cr, dest.x0, dest.y0);
    cairo_scale(cr, dest.width() / source.width(), dest.height() / source.height());
    cairo_translate(cr, -source.x0, -source.y0);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Bilinear stays cheap for the large pictures that cards shrink every frame.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
}

}  // namespace

CairoScene::CairoScene(std::uint8_t* pixels, int width, int height, int stride)
    : impl_(std::make_unique<Impl>()) {
    impl_->surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    impl_->cr = cairo_create(impl_->surface);
    cairo_set_fill_rule(impl_->cr, CAIRO_FILL_RULE_WINDING);
    {
        std::lock_guard lock(scaled_cache().mutex);
        scaled_cache().begin_scene();
    }
    std::lock_guard lock(outline_cache().mutex);
    outline_cache().begin_scene();
}

CairoScene::~CairoScene() {
    while (impl_->depth > 0) pop_clip();
    flush();
    cairo_destroy(impl_->cr);
    cairo_surface_destroy(impl_->surface);
}

void CairoScene::flush() {
    cairo_surface_flush(impl_->surface);
}

void CairoScene::fill_rect(const Affine& t, const Rect& rect, const Color& color) {
    if (!drawable(rect) || !invertible(t) || color.a <= 0) return;
    cairo_t* cr = impl_->cr;
    set_transform(cr, t);
    cairo_rectangle(cr, rect.x0, rect.y0, rect.width(), rect.height());
    set_color(cr, color);
    cairo_fill(cr);
}

void CairoScene::fill_rounded_rect(const Affine& t, const Rect& rect, double radius,
                                   const Color& color) {
    if (!drawable(rect) || !invertible(t) || color.a <= 0) return;
    cairo_t* cr = impl_->cr;
    if (paint_cached(cr, t, ShapeKind::FillRounded, rect, radius, 0, color)) return;
    set_transform(cr, t);
    rounded_path(cr, rect, radius);
    set_color(cr, color);
    cairo_fill(cr);
}

void CairoScene::stroke_rounded_rect(const Affine& t, const Rect& rect, double radius, double width,
                                     const Color& color) {
    if (!drawable(rect) || !invertible(t) || !(width > 0) || color.a <= 0) return;
    cairo_t* cr = impl_->cr;
    if (paint_cached(cr, t, ShapeKind::StrokeRounded, rect, radius, width, color)) return;
    if (paint_kept_outline(cr, t, rect, radius, width, color)) return;
    set_transform(cr, t);
    rounded_path(cr, rect, radius);
    set_color(cr, color);
    stroke_style(cr, width);
    cairo_stroke(cr);
}

void CairoScene::fill_circle(const Affine& t, Point c, double radius, const Color& color) {
    if (!(radius > 0) || !finite(c.x) || !finite(c.y) || !invertible(t) || color.a <= 0) return;
    cairo_t* cr = impl_->cr;
    Rect box{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
    if (paint_cached(cr, t, ShapeKind::FillCircle, box, 0, 0, color)) return;
    set_transform(cr, t);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, radius, 0, 2 * M_PI);
    set_color(cr, color);
    cairo_fill(cr);
}

void CairoScene::stroke_circle(const Affine& t, Point c, double radius, double width,
                               const Color& color) {
    if (!(radius > 0) || !(width > 0) || !finite(c.x) || !finite(c.y) || !invertible(t) ||
        color.a <= 0)
        return;
    cairo_t* cr = impl_->cr;
    Rect box{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
    if (paint_cached(cr, t, ShapeKind::StrokeCircle, box, 0, width, color)) return;
    set_transform(cr, t);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, radius, 0, 2 * M_PI);
    set_color(cr, color);
    stroke_style(cr, width);
    cairo_stroke(cr);
}

void CairoScene::stroke_line(const Affine& t, Point from, Point to, double width,
                             const Color& color) {
    if (!(width > 0) || !invertible(t) || color.a <= 0) return;
    if (!finite(from.x) || !finite(from.y) || !finite(to.x) || !finite(to.y)) return;
    cairo_t* cr = impl_->cr;
    set_transform(cr, t);
    cairo_move_to(cr, from.x, from.y);
    cairo_line_to(cr, to.x, to.y);
    set_color(cr, color);
    stroke_style(cr, width);
    cairo_stroke(cr);
}

void CairoScene::push_clip(const Affine& t, const Rect& rect) {
    cairo_t* cr = impl_->cr;
    cairo_save(cr);
    ++impl_->depth;
    impl_->layers.push_back(-1);
    if (!drawable(rect) || !invertible(t)) {
        // An empty clip hides everything until the matching pop.
        cairo_reset_clip(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
        return;
    }
    set_transform(cr, t);
    cairo_rectangle(cr, rect.x0, rect.y0, rect.width(), rect.height());
    cairo_clip(cr);
}

void CairoScene::push_layer(const Affine& t, const Rect& rect, float opacity) {
    push_clip(t, rect);
    float alpha = std::clamp(std::isfinite(opacity) ? opacity : 0.f, 0.f, 1.f);
    if (alpha >= 1) return;  // an opaque layer is just a clip
    impl_->layers.back() = alpha;
    cairo_push_group(impl_->cr);
}

void CairoScene::pop_clip() {
    if (impl_->depth == 0) return;  // an unmatched pop must not undo the caller's state
    --impl_->depth;
    float alpha = impl_->layers.back();
    impl_->layers.pop_back();
    cairo_t* cr = impl_->cr;
    if (alpha >= 0) {
        cairo_pop_group_to_source(cr);
        cairo_identity_matrix(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

void CairoScene::draw_text(const Affine& t, Point origin, const text_render::ShapedText& text,
                           const Color& color) {
    if (!invertible(t) || !finite(origin.x) || !finite(origin.y)) return;
    text_render::detail::paint_shaped(impl_->cr, t, origin, text, color);
}

void CairoScene::draw_image(const Affine& t, const Rect& dest, const ImageHandle& image,
                            const Rect& source, double radius) {
    if (!image || image->width <= 0 || image->height <= 0) return;
    if (!drawable(dest) || !drawable(source) || !invertible(t)) return;
    cairo_t* cr = impl_->cr;
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(image->pixels.data()), CAIRO_FORMAT_ARGB32, image->width,
        image->height, image->stride);
    cairo_save(cr);
    set_transform(cr, t);
    rounded_path(cr, dest, radius);
    cairo_clip(cr);
    // Only a plain scale and translation keeps whole device pixels whole; the box must also
    // stay small enough to be worth keeping.
    const Point corner = t.apply(dest.origin());
    const double box_x = std::floor(corner.x), box_y = std::floor(corner.y);
    const double box_w = std::ceil(corner.x + dest.width() * t.a) - box_x;
    const double box_h = std::ceil(corner.y + dest.height() * t.d) - box_y;
    if (t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0 && box_w * box_h <= 2048.0 * 2048.0 &&
        image->id != 0) {
        ScaledKey key{image->id,        t.a,          t.d,           corner.x - box_x,
                      corner.y - box_y, dest.width(), dest.height(), source.x0,
                      source.y0,        source.x1,    source.y1};
        std::lock_guard lock(scaled_cache().mutex);
        cairo_surface_t* box = scaled_cache().get(
            key, static_cast<int>(box_w), static_cast<int>(box_h), [&](cairo_t* box_cr) {
                cairo_set_operator(box_cr, CAIRO_OPERATOR_SOURCE);
                cairo_matrix_t m{t.a, 0, 0, t.d, t.e - box_x, t.f - box_y};
                cairo_set_matrix(box_cr, &m);
                paint_scaled(box_cr, picture, dest, source);
            });
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, box, box_x, box_y);
        cairo_paint(cr);
    } else {
        paint_scaled(cr, picture, dest, source);
    }
    cairo_restore(cr);
    cairo_surface_destroy(picture);
}

}  // namespace pelk_ui::surface
