/*
 * Paints two fixed pictures in memory and turns them into PNG bytes. The shape functions walk the
 * pixels of a shape's bounding box, work out how much of each pixel is covered and hand that to
 * blend_pixel, which does the clipping and mixing. Later shapes paint over earlier ones, so the
 * order of the draw calls is part of the picture. The finished canvas goes to libpng through a
 * write callback that appends to a vector, and an encoding failure comes back as an empty
 * optional.
 */
#include "app/scenes/demo_pictures.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <png.h>

namespace app {
namespace {

// Holds just the top left corner and the colours; the size is shared by the four tiles through
// kTileWidth and kTileHeight.
struct Tile {
    double x = 0, y = 0;
    Rgb8 base;
    Rgb8 avatar;
    bool speaking = false;
};

constexpr double kTileWidth = 286;
constexpr double kTileHeight = 146;
constexpr Rgb8 kSpeakingRing{88, 214, 140};

void draw_tile(DemoCanvas& canvas, const Tile& tile) {
    DemoRect box{tile.x, tile.y, kTileWidth, kTileHeight};
    canvas.fill_rounded_rect(box, tile.base, 12);
    // A lighter upper half, 73 high. Its four corners are rounded, so the base colour shows at its
    // two lower corners.
    canvas.fill_rounded_rect({tile.x, tile.y, kTileWidth, kTileHeight / 2}, tint_rgb(tile.base, 18),
                             12);
    canvas.fill_circle(tile.x + 143, tile.y + 67.16, 35.04, tile.avatar);
    canvas.fill_circle(tile.x + 143, tile.y + 67.16, 29.04, tint_rgb(tile.avatar, 26));
    canvas.fill_rounded_rect({tile.x + 12, tile.y + 116, 125.84, 18}, {12, 13, 18}, 6);
    // The inset of 3 on each side gives 286 - 6 = 280 and 146 - 6 = 140, and the inner radius 12 -
    // 3 = 9 keeps the band equally wide round the corners.
    if (!tile.speaking) return;
    // The ring is the band between the tile's outline and one inset by 3.
    DemoRect inner{tile.x + 3, tile.y + 3, 280, 140};
    for (int py = static_cast<int>(std::floor(box.y));
         py < static_cast<int>(std::ceil(box.y + box.h)); ++py) {
        for (int px = static_cast<int>(std::floor(box.x));
             px < static_cast<int>(std::ceil(box.x + box.w)); ++px) {
            // Halfway down a tile at x = 26, the pixel centre 27.5 has outer 1 and inner 0 and
            // gets the full ring colour, while 29.5 has 1 and 1 and is left as it was.
            double outer = rounded_rect_coverage(box, 12, px + 0.5, py + 0.5);
            double in = rounded_rect_coverage(inner, 9, px + 0.5, py + 0.5);
            canvas.blend_pixel(px, py, kSpeakingRing, std::max(0.0, outer - in));
        }
    }
}

// The vector is the one write_png_rows gave to png_set_write_fn, and libpng calls this several
// times with consecutive pieces of the file.
void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames; a failed append becomes libpng's own error.
    bool appended = false;
    try {
        out->insert(out->end(), data, data + length);
        appended = true;
    } catch (...) {
    }
    // png_error leaves by longjmp, so it is called after the catch block has ended and not from
    // inside it.
    if (!appended) png_error(png, "out of memory");
}

}  // namespace

double rounded_rect_coverage(const DemoRect& rect, double radius, double px, double py) {
    if (px < rect.x || px > rect.x + rect.w || py < rect.y || py > rect.y + rect.h) return 0;
    double dx = std::max({rect.x + radius - px, px - (rect.x + rect.w - radius), 0.0});
    double dy = std::max({rect.y + radius - py, py - (rect.y + rect.h - radius), 0.0});
    if (dx == 0 || dy == 0) return 1;
    return std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
}

Rgb8 tint_rgb(Rgb8 rgb, std::uint8_t amount) {
    auto up = [amount](std::uint8_t c) {
        // The sum is computed as int, so it is capped before it could wrap: 240 + 26 = 266 becomes
        // 255.
        return static_cast<std::uint8_t>(std::min(c + amount, 255));
    };
    return {up(rgb.r), up(rgb.g), up(rgb.b)};
}

// A negative size becomes 0 and gives an empty canvas. rgba_ is sized from width_ and height_, so
// these must stay declared before it in the class.
DemoCanvas::DemoCanvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rgba_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0) {}

// The one place that writes pixels, and so the clipping for every shape: points off the canvas are
// dropped. The negated comparison also turns away a NaN coverage.
void DemoCanvas::blend_pixel(int x, int y, Rgb8 rgb, double coverage) {
    if (!(coverage > 0) || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    coverage = std::min(coverage, 1.0);
    // Rows follow each other without padding, four bytes a pixel: on a canvas 640 wide, (2, 1)
    // starts at (640 + 2) * 4 = 2568.
    std::uint8_t* pixel =
        &rgba_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 4];
    // A coverage of 0.25 with 200 over 100 gives 50 + 75 = 125; fractions are cut off, not
    // rounded.
    auto mix = [coverage](std::uint8_t fresh, std::uint8_t old) {
        double value = coverage * fresh + (1 - coverage) * old;
        return static_cast<std::uint8_t>(std::min(value, 255.0));
    };
    pixel[0] = mix(rgb.r, pixel[0]);
    pixel[1] = mix(rgb.g, pixel[1]);
    pixel[2] = mix(rgb.b, pixel[2]);
    // A touched pixel becomes fully opaque, and the mix ignores the old alpha. On a fresh canvas
    // soft edges would therefore blend with black, so the pictures lay down a gradient first.
    pixel[3] = 255;
}

void DemoCanvas::fill_vertical_gradient(Rgb8 top, Rgb8 bottom) {
    auto channel = [](std::uint8_t a, std::uint8_t b, double t) {
        return static_cast<std::uint8_t>(a + (static_cast<double>(b) - a) * t);
    };
    for (int y = 0; y < height_; ++y) {
        // t runs from 0 in the first row to exactly 1 in the last. A canvas of one row would
        // divide by zero and takes the top colour instead.
        double t = height_ > 1 ? static_cast<double>(y) / (height_ - 1) : 0;
        Rgb8 row{channel(top.r, bottom.r, t), channel(top.g, bottom.g, t),
                 channel(top.b, bottom.b, t)};
        for (int x = 0; x < width_; ++x) blend_pixel(x, y, row, 1);
    }
}

void DemoCanvas::fill_rounded_rect(const DemoRect& rect, Rgb8 rgb, double radius) {
    // The inner max keeps the upper bound from going below 0 for a negative width or height, as
    // std::clamp needs its bounds in order.
    radius = std::clamp(radius, 0.0, std::max(0.0, std::min(rect.w / 2, rect.h / 2)));
    int x_end = static_cast<int>(std::ceil(rect.x + rect.w));
    int y_end = static_cast<int>(std::ceil(rect.y + rect.h));
    for (int py = static_cast<int>(std::floor(rect.y)); py < y_end; ++py) {
        for (int px = static_cast<int>(std::floor(rect.x)); px < x_end; ++px) {
            blend_pixel(px, py, rgb, rounded_rect_coverage(rect, radius, px + 0.5, py + 0.5));
        }
    }
}

void DemoCanvas::fill_circle(double cx, double cy, double r, Rgb8 rgb) {
    int x_end = static_cast<int>(std::ceil(cx + r));
    int y_end = static_cast<int>(std::ceil(cy + r));
    for (int py = static_cast<int>(std::floor(cy - r)); py < y_end; ++py) {
        for (int px = static_cast<int>(std::floor(cx - r)); px < x_end; ++px) {
            double distance = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
            // The edge fades over one pixel: with r = 6, a distance of 5.5 gives 1, 6 gives 0.5
            // and 6.5 gives 0.
            blend_pixel(px, py, rgb, std::clamp(r + 0.5 - distance, 0.0, 1.0));
        }
    }
}

DemoCanvas draw_call_grid() {
    DemoCanvas canvas(640, 360);
    canvas.fill_vertical_gradient({26, 28, 38}, {17, 18, 26});
    // The grid is symmetric: 26 + 286 + 16 + 286 + 26 = 640 across and 26 + 146 + 16 + 146 + 26 =
    // 360 down.
    const std::array<Tile, 4> tiles{{
        {26, 26, {58, 74, 120}, {120, 158, 255}, true},
        {328, 26, {70, 60, 96}, {176, 150, 244}, false},
        {26, 188, {54, 84, 84}, {120, 214, 200}, false},
        {328, 188, {92, 72, 66}, {240, 178, 150}, false},
    }};
    for (const Tile& tile : tiles) draw_tile(canvas, tile);
    return canvas;
}

DemoCanvas draw_shared_shot() {
    DemoCanvas canvas(620, 400);
    canvas.fill_vertical_gradient({32, 34, 44}, {22, 23, 31});
    canvas.fill_rounded_rect({28, 28, 564, 344}, {244, 245, 248}, 16);
    canvas.fill_rounded_rect({28, 28, 564, 46}, {94, 122, 232}, 16);
    for (double x : {50.0, 70.0, 90.0}) canvas.fill_circle(x, 51, 6, {255, 255, 255});
    for (int row = 0; row < 6; ++row) {
        double y = 102 + 38.0 * row;
        bool long_line = row == 0 || row == 3;
        // Lines start at y = 102, 140 and so on to 292. The two lengths are 0.82 and 0.62 of the
        // window's 564.
        canvas.fill_rounded_rect({52, y, long_line ? 462.48 : 349.68, 16}, {212, 216, 224}, 5);
        // Lies over the start of the grey line, so it has to be drawn after it.
        if (long_line) canvas.fill_rounded_rect({52, y, 90, 16}, {126, 150, 240}, 5);
    }
    return canvas;
}

// libpng reports its errors by longjmp: this part makes and changes no object that would need
// unwinding, so the jump skips nothing.
bool write_png_rows(png_structp png, png_infop info, png_bytepp rows, const DemoCanvas& canvas,
                    std::vector<std::uint8_t>* out) {
    // An error in one of the libpng calls below lands here a second time, with a nonzero value,
    // and becomes a plain false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, write_to_vector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()),
                 static_cast<png_uint_32>(canvas.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// The two vectors live here and not in write_png_rows, so the jump on an error does not pass over
// their destructors. Whatever was already appended to out is then dropped.
std::optional<std::vector<std::uint8_t>> encode_png(const DemoCanvas& canvas) {
    if (canvas.width() <= 0 || canvas.height() <= 0) return std::nullopt;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(canvas.height()));
    // libpng's row pointers are not const, but writing without transforms only reads the pixels.
    auto* base = const_cast<std::uint8_t*>(canvas.rgba().data());
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = base + y * static_cast<std::size_t>(canvas.width()) * 4;
    bool written = info != nullptr && write_png_rows(png, info, rows.data(), canvas, &out);
    // Reached on success and on failure alike, a missing info struct included, so both structs are
    // freed once.
    png_destroy_write_struct(&png, &info);
    if (!written) return std::nullopt;
    return out;
}

// The picture is drawn and encoded anew on each call; nothing is cached here.
std::optional<std::vector<std::uint8_t>> demo_picture_png(std::string_view name) {
    if (name == "call-grid") return encode_png(draw_call_grid());
    if (name == "shared-shot") return encode_png(draw_shared_shot());
    return std::nullopt;
}

}  // namespace app
