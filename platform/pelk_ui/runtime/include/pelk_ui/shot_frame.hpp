#pragma once
// One headless frame of a widget on a fresh in-memory document, written as a PNG.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::launch {

// Device pixels, premultiplied ARGB32 in native byte order (cairo's layout).
struct DrawnFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const DrawnFrame&) const = default;
};

class ShotFrame {
  public:
    // A frame of width x height logical pixels at the theme's scale. Fails on an empty size or
    // one larger than 16384 device pixels on a side.
    static base::Result<ShotFrame> create(std::uint32_t width, std::uint32_t height,
                                          const theme::Theme& theme);
    ShotFrame(ShotFrame&&) noexcept;
    ShotFrame& operator=(ShotFrame&&) noexcept;
    ~ShotFrame();

    void sync(widget::Widget& widget);
    base::Result<void> layout(widget::Widget& widget);
    DrawnFrame draw(widget::Widget& widget);
    // Paints the desktop surfaces the widget hosts over the frame, where they stand.
    void draw_floating_surfaces(widget::Widget& widget, DrawnFrame& frame);
    // Writes atomically (a temporary file renamed into place); fails when it cannot.
    static base::Result<void> write_png(const DrawnFrame& frame, const std::filesystem::path& path);

    crdt::Document& doc();

  private:
    struct Impl;
    explicit ShotFrame(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelk_ui::launch
