/*
 * Renders a widget without a window into a pixel buffer in memory and can write that buffer as a
 * PNG. create() checks the size and scale; the caller then syncs and lays out the widget, draws
 * it, and may add floating surfaces on top of the same buffer before write_png(). Layout works in
 * logical units, and the theme's scale turns them into device pixels when painting. The document,
 * text renderer and last layout live in Impl and are shared by these steps.
 */
#include "pelk_ui/shot_frame.hpp"

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <random>

#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"

namespace pelk_ui::launch {

namespace {
// Limit for each side after scaling, not for the requested logical size.
constexpr double kMaxDevicePixels = 16384;
}

// Filled by position in create(), so a field added or moved here needs the same change there.
// cycle is declared after doc, so it is destroyed before the document it was built on.
struct ShotFrame::Impl {
    std::uint32_t width;
    std::uint32_t height;
    theme::Theme theme;
    int device_width;
    int device_height;
    crdt::Document doc;
    text_render::TextRenderer text;
    permissions::PermissionContext permissions = permissions::PermissionContext::permissive();
    presence::PresenceCtx presence;
    // The cycle of the last layout; draw paints from it without laying out again.
    std::unique_ptr<frame::FrameCycle> cycle;
    // Set only after a layout that succeeded, and compared by address to see whether cycle belongs
    // to the widget being drawn.
    const widget::Widget* laid_out = nullptr;
};

ShotFrame::ShotFrame(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defined here, where Impl is complete, as unique_ptr needs that
// to delete it. A moved-from frame has no Impl and must not be used except to assign to or destroy
// it.
ShotFrame::ShotFrame(ShotFrame&&) noexcept = default;
ShotFrame& ShotFrame::operator=(ShotFrame&&) noexcept = default;
ShotFrame::~ShotFrame() = default;

base::Result<ShotFrame> ShotFrame::create(std::uint32_t width, std::uint32_t height,
                                          const theme::Theme& theme) {
    double scale = theme.scale;
    // Written as a negation so that NaN, which fails each comparison, is refused too.
    if (!(scale > 0) || !std::isfinite(scale))
        return base::error("screenshot scale must be positive");
    // Rounds up so that a partly covered last pixel is kept: 801 at scale 1.25 is 1001.25 and
    // gives 1002.
    double dw = std::ceil(width * scale);
    double dh = std::ceil(height * scale);
    // Compared while still double, so an oversized value is refused before the cast to int could
    // overflow.
    if (width == 0 || height == 0 || dw > kMaxDevicePixels || dh > kMaxDevicePixels) {
        return base::error("screenshot size " + std::to_string(width) + "x" +
                           std::to_string(height) + " is outside 1 to 16384 pixels");
    }
    auto impl = std::unique_ptr<Impl>(new Impl{width,
                                               height,
                                               theme,
                                               static_cast<int>(dw),
                                               static_cast<int>(dh),
                                               crdt::Document(),
                                               {},
                                               {},
                                               {},
                                               nullptr,
                                               nullptr});
    return ShotFrame(std::move(impl));
}

crdt::Document& ShotFrame::doc() {
    return impl_->doc;
}

void ShotFrame::sync(widget::Widget& widget) {
    // Permissions go in first, so that the sync already runs under them.
    widget.take_permissions(impl_->permissions);
    widget.sync(impl_->doc);
}

base::Result<void> ShotFrame::layout(widget::Widget& widget) {
    impl_->cycle = std::make_unique<frame::FrameCycle>(widget, impl_->doc);
    // Cleared before the attempt: if layout fails, the next draw() does not take the new cycle for
    // a finished one.
    impl_->laid_out = nullptr;
    TRY(impl_->cycle->layout({double(impl_->width), double(impl_->height)}));
    impl_->laid_out = &widget;
    return base::ok();
}

DrawnFrame ShotFrame::draw(widget::Widget& widget) {
    DrawnFrame out;
    out.width = impl_->device_width;
    out.height = impl_->device_height;
    // Cairo decides the row length, so rows must be stepped by stride and not by width times 4.
    out.stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out.width);
    // Zero is fully transparent in ARGB32, so what the widget leaves unpainted stays transparent.
    out.pixels.assign(static_cast<std::size_t>(out.stride) * out.height, 0);
    // A widget that was not laid out here gets its layout now; otherwise the one applied by
    // layout() stands, with whatever the caller changed since.
    if (impl_->laid_out != &widget) (void)layout(widget);
    surface::CairoScene scene(out.pixels.data(), out.width, out.height, out.stride);
    impl_->cycle->paint(scene, {impl_->theme, impl_->text, impl_->permissions, impl_->presence,
                                impl_->theme.scale, widget::Clock::now()});
    return out;
}

// Paints over what the frame already holds, so it belongs after draw(). A widget that hosts no
// surfaces leaves the frame as it is.
void ShotFrame::draw_floating_surfaces(widget::Widget& widget, DrawnFrame& frame) {
    widget::FloatingSurfaceHost* host = widget.as_floating_surface_host();
    if (host == nullptr || host->surfaces().empty()) return;
    surface::CairoScene scene(frame.pixels.data(), frame.width, frame.height, frame.stride);
    float scale = impl_->theme.scale;
    widget::PaintContext context{scene,
                                 impl_->text,
                                 impl_->theme,
                                 Affine::scale(scale),
                                 scale,
                                 {double(impl_->width), double(impl_->height)},
                                 widget::Clock::now()};
    host->draw_surface(context);
}

// Writes to a temporary file and renames it over the target, so a reader of path does not see half
// an image and an earlier file survives a failed write.
base::Result<void> ShotFrame::write_png(const DrawnFrame& frame,
                                        const std::filesystem::path& path) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * frame.height) {
        return base::error("cannot write " + path.string() + ": the frame is empty");
    }
    // The surface borrows the pixels without copying them, so frame must outlive it. Cairo asks
    // for a mutable pointer, but writing the PNG only reads.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(frame.pixels.data()), CAIRO_FORMAT_ARGB32, frame.width,
        frame.height, frame.stride);
    // Placed beside the target because a rename cannot cross file systems; process id and random
    // number keep parallel writers apart.
    std::filesystem::path temp = path;
    temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()());
    cairo_status_t status = cairo_surface_write_to_png(surface, temp.c_str());
    // Destroyed before the status is checked, so the error return does not leak it.
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        // A failed removal is ignored so that the write error is the one reported.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return base::error("cannot write " + path.string() + ": " + cairo_status_to_string(status));
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return base::error("cannot write " + path.string() + ": " + ec.message());
    }
    return base::ok();
}

}  // namespace pelk_ui::launch
