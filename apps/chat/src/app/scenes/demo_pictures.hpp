#pragma once
// The two built-in pictures the demo attachments and the screenshot scenes show, drawn by a
// small rasteriser with antialiased rounded rectangles and discs, and encoded as PNG.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

struct DemoRect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const DemoRect&) const = default;
};

// The coverage (0 to 1) of the pixel centre (px, py) by the rounded rectangle.
double rounded_rect_coverage(const DemoRect& rect, double radius, double px, double py);

// Each channel plus amount, capped at 255.
Rgb8 tint_rgb(Rgb8 rgb, std::uint8_t amount);

// Straight RGBA pixels, all bytes 0 at first.
class DemoCanvas {
  public:
    DemoCanvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

    void blend_pixel(int x, int y, Rgb8 rgb, double coverage);
    void fill_vertical_gradient(Rgb8 top, Rgb8 bottom);
    void fill_rounded_rect(const DemoRect& rect, Rgb8 rgb, double radius);
    void fill_circle(double cx, double cy, double r, Rgb8 rgb);

  private:
    int width_;
    int height_;
    std::vector<std::uint8_t> rgba_;
};

// 640 by 360: four call tiles, the first one speaking.
DemoCanvas draw_call_grid();
// 620 by 400: a window with a title bar and six text lines.
DemoCanvas draw_shared_shot();

// PNG bytes of the canvas; none when encoding fails.
std::optional<std::vector<std::uint8_t>> encode_png(const DemoCanvas& canvas);

// "call-grid" or "shared-shot" (the rest of a "pelk-demo://" address) as PNG; none otherwise.
std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view name);

}  // namespace app
