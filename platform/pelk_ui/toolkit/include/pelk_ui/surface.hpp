#pragma once
// The vector scene a frame paints into. CairoScene rasterises into an ARGB32 pixel buffer;
// RecordingScene keeps the calls as data for tests.
//
// Contract shared with the runtime (keep these declarations; add freely):
//   Scene (abstract), CairoScene(pixels, width, height, stride), RecordingScene().
//
// Both scenes draw nothing for a rectangle with a non-positive width or height and clamp a
// corner radius to 0..min(width, height) / 2 (a larger radius gives a pill). Strokes have round
// joins and caps.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "pelk_ui/geometry.hpp"
#include "pelk_ui/paint_image.hpp"

namespace pelk_ui::text_render {
class ShapedText;
}

namespace pelk_ui::surface {

class Scene {
  public:
    virtual ~Scene() = default;
    virtual void fill_rect(const Affine& transform, const Rect& rect, const Color& color) = 0;
    virtual void fill_rounded_rect(const Affine& transform, const Rect& rect, double radius,
                                   const Color& color) = 0;
    virtual void stroke_rounded_rect(const Affine& transform, const Rect& rect, double radius,
                                     double width, const Color& color) = 0;
    virtual void fill_circle(const Affine& transform, Point center, double radius,
                             const Color& color) = 0;
    virtual void stroke_circle(const Affine& transform, Point center, double radius, double width,
                               const Color& color) = 0;
    virtual void stroke_line(const Affine& transform, Point from, Point to, double width,
                             const Color& color) = 0;
    // Opens a layer clipped to the rectangle; every push is matched by one pop.
    virtual void push_clip(const Affine& transform, const Rect& rect) = 0;
    virtual void pop_clip() = 0;
    // Opens a layer clipped to the rectangle that is composited at the opacity (0 to 1) when the
    // matching pop_clip closes it.
    virtual void push_layer(const Affine& transform, const Rect& rect, float opacity) = 0;

    // Shaped text with its top-left corner at origin (text_render::TextRenderer makes it).
    virtual void draw_text(const Affine& transform, Point origin,
                           const text_render::ShapedText& text, const Color& color) = 0;
    // The source rectangle of the image (image pixels) stretched onto dest, clipped to dest
    // rounded by radius.
    virtual void draw_image(const Affine& transform, const Rect& dest, const ImageHandle& image,
                            const Rect& source, double radius) = 0;
};

// Paints into caller-owned ARGB32 pixels (device pixels; apply the scale with transforms).
class CairoScene : public Scene {
  public:
    CairoScene(std::uint8_t* pixels, int width, int height, int stride);
    ~CairoScene() override;
    CairoScene(const CairoScene&) = delete;
    CairoScene& operator=(const CairoScene&) = delete;

    void fill_rect(const Affine&, const Rect&, const Color&) override;
    void fill_rounded_rect(const Affine&, const Rect&, double, const Color&) override;
    void stroke_rounded_rect(const Affine&, const Rect&, double, double, const Color&) override;
    void fill_circle(const Affine&, Point, double, const Color&) override;
    void stroke_circle(const Affine&, Point, double, double, const Color&) override;
    void stroke_line(const Affine&, Point, Point, double, const Color&) override;
    void push_clip(const Affine&, const Rect&) override;
    void pop_clip() override;
    void push_layer(const Affine&, const Rect&, float) override;
    void draw_text(const Affine&, Point, const text_render::ShapedText&, const Color&) override;
    void draw_image(const Affine&, const Rect&, const ImageHandle&, const Rect&, double) override;

    // Flushes cairo's pending work into the pixels (the destructor does it too).
    void flush();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One recorded call. Rectangles and radii are as drawn (empty shapes are not recorded, radii
// are clamped).
namespace op {
struct FillRect {
    Affine transform;
    Rect rect;
    Color color;
    bool operator==(const FillRect&) const = default;
};
struct FillRoundedRect {
    Affine transform;
    Rect rect;
    double radius = 0;
    Color color;
    bool operator==(const FillRoundedRect&) const = default;
};
struct StrokeRoundedRect {
    Affine transform;
    Rect rect;
    double radius = 0;
    double width = 0;
    Color color;
    bool operator==(const StrokeRoundedRect&) const = default;
};
struct FillCircle {
    Affine transform;
    Point center;
    double radius = 0;
    Color color;
    bool operator==(const FillCircle&) const = default;
};
struct StrokeCircle {
    Affine transform;
    Point center;
    double radius = 0;
    double width = 0;
    Color color;
    bool operator==(const StrokeCircle&) const = default;
};
struct StrokeLine {
    Affine transform;
    Point from, to;
    double width = 0;
    Color color;
    bool operator==(const StrokeLine&) const = default;
};
struct PushClip {
    Affine transform;
    Rect rect;
    float opacity = 1;
    bool operator==(const PushClip&) const = default;
};
struct PopClip {
    bool operator==(const PopClip&) const = default;
};
struct DrawText {
    Affine transform;
    Point origin;
    std::string text;
    double font_size = 0;
    int weight = 0;
    Size size;  // measured logical size
    Color color;
    bool operator==(const DrawText&) const = default;
};
struct DrawImage {
    Affine transform;
    Rect dest;
    std::uint64_t image_id = 0;
    Rect source;
    double radius = 0;
    bool operator==(const DrawImage&) const = default;
};
}  // namespace op

using DrawOp = std::variant<op::FillRect, op::FillRoundedRect, op::StrokeRoundedRect,
                            op::FillCircle, op::StrokeCircle, op::StrokeLine, op::PushClip,
                            op::PopClip, op::DrawText, op::DrawImage>;

class RecordingScene : public Scene {
  public:
    RecordingScene() = default;
    void fill_rect(const Affine&, const Rect&, const Color&) override;
    void fill_rounded_rect(const Affine&, const Rect&, double, const Color&) override;
    void stroke_rounded_rect(const Affine&, const Rect&, double, double, const Color&) override;
    void fill_circle(const Affine&, Point, double, const Color&) override;
    void stroke_circle(const Affine&, Point, double, double, const Color&) override;
    void stroke_line(const Affine&, Point, Point, double, const Color&) override;
    void push_clip(const Affine&, const Rect&) override;
    void pop_clip() override;
    void push_layer(const Affine&, const Rect&, float) override;
    void draw_text(const Affine&, Point, const text_render::ShapedText&, const Color&) override;
    void draw_image(const Affine&, const Rect&, const ImageHandle&, const Rect&, double) override;

    const std::vector<DrawOp>& ops() const { return ops_; }
    // The texts drawn, in order.
    std::vector<std::string> texts() const;
    int clip_depth() const { return depth_; }
    void clear() {
        ops_.clear();
        depth_ = 0;
    }

  private:
    std::vector<DrawOp> ops_;
    int depth_ = 0;
};

// The radius actually used for a rounded rectangle.
double clamp_radius(const Rect& rect, double radius);

}  // namespace pelk_ui::surface
