#pragma once
// Logical-pixel geometry and colours.

#include <algorithm>
#include <cmath>

namespace pelk_ui {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Corners (x0, y0) top left and (x1, y1) bottom right.
struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Rect from_origin_size(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
    }
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    Point origin() const { return {x0, y0}; }
    Size size() const { return {width(), height()}; }
    Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    bool is_empty() const { return !(width() > 0 && height() > 0); }
    // Left and top edges are inside, right and bottom edges outside.
    bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
    Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
    Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
    Rect translate(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
    Rect intersect(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    bool operator==(const Rect&) const = default;
};

// Affine transform [a c e; b d f; 0 0 1], as cairo and most 2D libraries use it.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Affine identity() { return {}; }
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
    Affine then_translate(double x, double y) const { return {a, b, c, d, e + x, f + y}; }
    // this * o: apply o first, then this.
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    bool operator==(const Affine&) const = default;
};

// Floating-point RGBA, channels 0 to 1, not premultiplied.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static Color rgb8(int r, int g, int b) { return {r / 255.f, g / 255.f, b / 255.f, 1.f}; }
    static Color rgba8(int r, int g, int b, int a) {
        return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
    }
    Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
    bool operator==(const Color&) const = default;
};

}  // namespace pelk_ui
