#pragma once
// The vector scene a frame paints into. CairoScene rasterises into an ARGB32 pixel buffer;
// RecordingScene keeps the calls as data for tests.
//
// Contract shared with the runtime (keep these declarations; add freely):
//   Scene (abstract), CairoScene(pixels, width, height, stride), RecordingScene().

#include <cstdint>
#include <memory>
#include <vector>

#include "pelk_ui/geometry.hpp"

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
};

// Paints into caller-owned ARGB32 pixels (device pixels; apply the scale with transforms).
class CairoScene : public Scene {
public:
    CairoScene(std::uint8_t* pixels, int width, int height, int stride);
    ~CairoScene() override;
    void fill_rect(const Affine&, const Rect&, const Color&) override;
    void fill_rounded_rect(const Affine&, const Rect&, double, const Color&) override;
    void stroke_rounded_rect(const Affine&, const Rect&, double, double, const Color&) override;
    void fill_circle(const Affine&, Point, double, const Color&) override;
    void stroke_circle(const Affine&, Point, double, double, const Color&) override;
    void stroke_line(const Affine&, Point, Point, double, const Color&) override;
    void push_clip(const Affine&, const Rect&) override;
    void pop_clip() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelk_ui::surface
