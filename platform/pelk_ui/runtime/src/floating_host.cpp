/*
 * Gives each overlay carried out of the main window a borderless SDL window and keeps widget and
 * windows in agreement. update() opens a window for a request and then follows the sizes the
 * widget lists, present() paints through the widget, and handle_event() sends positions and
 * pointer input back. The two maps share the surface id as key, and close() erases from both.
 * Frames are screen positions minus the main window's: with the main window at (100, 50), a
 * surface at (700, 250) has its frame at (600, 200). Both painting and input rely on that frame
 * being current.
 */
#include "floating_host.hpp"

#include <cmath>

#include "pelk_ui/log.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"
#include "sdl_input.hpp"

namespace pelk_ui::launch {
namespace {

// The request's outer frame leaves this much room around the overlay's own frame, and the
// overlay's title bar is its top 30 px: that band moves the window, as a title bar would.
constexpr int kOuterMargin = 8;
constexpr int kTitleBar = 30;

// The band runs from y = 8 to y = 37 and leaves out 8 columns at either side. Everywhere else the
// hit is normal, so the widget gets the clicks.
SDL_HitTestResult title_bar_drags(SDL_Window* window, const SDL_Point* area, void*) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    bool in_bar = area->y >= kOuterMargin && area->y < kOuterMargin + kTitleBar &&
                  area->x >= kOuterMargin && area->x < w - kOuterMargin;
    return in_bar ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

// Zero stands for an event without a window; SDL gives no window that id, so handle_event() can
// pass such events by.
Uint32 window_id_of(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        case SDL_MOUSEWHEEL:
            return event.wheel.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID;
        case SDL_TEXTINPUT:
            return event.text.windowID;
        case SDL_TEXTEDITING:
            return event.edit.windowID;
        default:
            return 0;
    }
}

// Both formats use 32 bits per pixel with the colours in the same places; they differ only in
// whether the top byte is alpha or unused. present() skips windows of any other format, as the
// scene draws straight into their pixels.
bool cairo_layout(Uint32 format) {
    return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
}

}  // namespace

// The surface windows are owned here; main_ is only borrowed and is left alone.
FloatingSurfaceWindows::~FloatingSurfaceWindows() {
    for (auto& [id, surface] : windows_)
        if (surface.window) SDL_DestroyWindow(surface.window);
}

Point FloatingSurfaceWindows::main_origin() const {
    int x = 0, y = 0;
    SDL_GetWindowPosition(main_, &x, &y);
    return {double(x), double(y)};
}

// The id is used again after the first erase, so it must not be a reference to the map's own key.
// Callers pass a string of their own. An unknown id does nothing.
void FloatingSurfaceWindows::close(const std::string& id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    if (it->second.window) SDL_DestroyWindow(it->second.window);
    windows_.erase(it);
    content_in_window_.erase(id);
}

void FloatingSurfaceWindows::report_geometry(widget::FloatingSurfaceHost& host,
                                             const std::string& id, SurfaceWindow& surface) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(surface.window, &x, &y);
    SDL_GetWindowSize(surface.window, &w, &h);
    Point main = main_origin();
    // Read back from the window itself, since the window manager may have placed it elsewhere than
    // asked. Content that sits at (8, 38) in a window whose frame starts at (600, 200) is reported
    // at (608, 238), so content_in_window_ must be filled in before this runs.
    surface.frame = Rect::from_origin_size({x - main.x, y - main.y}, {double(w), double(h)});
    Rect content = content_in_window_[id].translate(surface.frame.x0, surface.frame.y0);
    widget::SurfaceMessage message;
    message.kind = widget::SurfaceMessage::Kind::Geometry;
    message.surface_id = id;
    message.rect = content;
    message.size = content.size();
    host.handle_surface_message(message);
    // From now on update() may close the window once the widget stops listing the surface.
    surface.reported = true;
}

bool FloatingSurfaceWindows::update(widget::Widget& root, Size logical) {
    widget::FloatingSurfaceHost* host = root.as_floating_surface_host();
    if (host == nullptr) return false;
    host->set_anchor_rect({0, 0, logical.width, logical.height});
    bool changed = false;
    if (auto request = host->take_surface_request()) {
        Rect outer = request->outer_frame.value_or(request->rect);
        // The limits hold before the sizes are converted to int, where an infinite or huge value
        // would be undefined. A NaN height fails its comparison too.
        if (!outer.is_empty() && std::isfinite(outer.width()) && outer.width() < 16384 &&
            outer.height() < 16384) {
            // A repeated request for the same surface replaces its window; otherwise the old
            // handle would be overwritten and never destroyed.
            close(request->surface_id);
            // The surface appears under the pointer that carried it out, its title bar there.
            int mouse_x = 0, mouse_y = 0;
            SDL_GetGlobalMouseState(&mouse_x, &mouse_y);
            int w = int(std::ceil(outer.width())), h = int(std::ceil(outer.height()));
            // Centres the title bar on the pointer: with the mouse at (500, 300) and a width of
            // 200, the window opens at x = 400 and y = 300 - 8 - 15 = 277.
            int x = mouse_x - w / 2, y = mouse_y - kOuterMargin - kTitleBar / 2;
            SDL_Window* window = SDL_CreateWindow(
                request->title.c_str(), x, y, w, h,
                SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
            if (window == nullptr) {
                log::warning("cannot open a floating surface", {{"error", SDL_GetError()}});
            } else {
                SDL_SetWindowHitTest(window, title_bar_drags, nullptr);
                content_in_window_[request->surface_id] =
                    request->rect.translate(-outer.x0, -outer.y0);
                SurfaceWindow& surface = windows_[request->surface_id];
                surface.window = window;
                report_geometry(*host, request->surface_id, surface);
                changed = true;
            }
        }
    }
    if (windows_.empty()) return changed;
    auto entries = host->surfaces();
    std::vector<std::string> gone;
    // Ids to close are collected first, because close() erases from the map this loop walks.
    for (auto& [id, surface] : windows_) {
        const widget::SurfaceEntry* entry = nullptr;
        for (const auto& e : entries)
            if (e.id == id) entry = &e;
        if (entry == nullptr) {
            // The widget took the surface back (or the call ended) once it had been placed.
            if (surface.reported) gone.push_back(id);
            continue;
        }
        // The widget owns the surface's size (its chrome grows with the roster); the window
        // manager owns its position.
        int w = 0, h = 0;
        SDL_GetWindowSize(surface.window, &w, &h);
        // Rounded up so that a fractional frame is not cut off: 240.3 asks for 241. The size is
        // set only when it differs from the window's own, so a settled surface reports no change.
        int want_w = int(std::ceil(entry->frame.width())),
            want_h = int(std::ceil(entry->frame.height()));
        if (want_w > 0 && want_h > 0 && want_w < 16384 && want_h < 16384 &&
            (want_w != w || want_h != h)) {
            SDL_SetWindowSize(surface.window, want_w, want_h);
            changed = true;
        }
        content_in_window_[id] = entry->rect.translate(-entry->frame.x0, -entry->frame.y0);
        // Only the size is taken from the widget; the origin stays as last reported from the
        // window's real position.
        surface.frame =
            Rect::from_origin_size(surface.frame.origin(), {double(want_w), double(want_h)});
    }
    for (const auto& id : gone) close(id);
    return changed || !gone.empty();
}

void FloatingSurfaceWindows::present(widget::Widget& root, const frame::PaintInputs& inputs) {
    widget::FloatingSurfaceHost* host = root.as_floating_surface_host();
    if (host == nullptr) return;
    for (auto& [id, surface] : windows_) {
        SDL_Surface* pixels = SDL_GetWindowSurface(surface.window);
        if (pixels == nullptr || pixels->w <= 0 || pixels->h <= 0 ||
            !cairo_layout(pixels->format->format))
            continue;
        if (SDL_MUSTLOCK(pixels) && SDL_LockSurface(pixels) != 0) continue;
        {
            // The scene draws into the window's own pixels, and the inner block ends its life
            // before they are unlocked.
            surface::CairoScene scene(static_cast<std::uint8_t*>(pixels->pixels), pixels->w,
                                      pixels->h, pixels->pitch);
            int w = 0, h = 0;
            SDL_GetWindowSize(surface.window, &w, &h);
            // Pixels per window unit, which can differ from the main window's scale. The fallback
            // avoids a division by zero.
            float scale = w > 0 ? float(pixels->w) / float(w) : 1.0f;
            scene.fill_rect(Affine::identity(), {0, 0, double(pixels->w), double(pixels->h)},
                            inputs.theme.window_background);
            // The transform first moves the frame's corner to the origin and then scales: with the
            // frame at (600, 200) and scale 2, the point (610, 230) lands on pixel (20, 60).
            widget::PaintContext context{
                scene,
                inputs.text,
                inputs.theme,
                Affine::scale(scale) * Affine::translate(-surface.frame.x0, -surface.frame.y0),
                scale,
                {double(w), double(h)},
                inputs.now};
            host->draw_surface(context);
        }
        if (SDL_MUSTLOCK(pixels)) SDL_UnlockSurface(pixels);
        SDL_UpdateWindowSurface(surface.window);
    }
}

bool FloatingSurfaceWindows::handle_event(const SDL_Event& event, widget::Widget& root,
                                          frame::FrameCycle& cycle, float scale) {
    widget::FloatingSurfaceHost* host = root.as_floating_surface_host();
    Uint32 id = window_id_of(event);
    if (host == nullptr || id == 0 || windows_.empty()) return false;
    // Main window events are never taken here. Its move changes every surface's frame though the
    // surfaces stay still, so each one is reported again.
    if (id == SDL_GetWindowID(main_)) {
        // The plane follows the main window: surfaces stay where they are on the desktop.
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MOVED)
            for (auto& [surface_id, surface] : windows_)
                report_geometry(*host, surface_id, surface);
        return false;
    }
    // Copied, because return_to_window() needs the id after close() has erased the entry.
    std::string surface_id;
    SurfaceWindow* surface = nullptr;
    for (auto& [sid, s] : windows_) {
        if (SDL_GetWindowID(s.window) == id) {
            surface_id = sid;
            surface = &s;
        }
    }
    if (surface == nullptr) return false;

    // Messages go out before the window is closed. Afterwards the surface pointer is dangling, so
    // nothing may use it once this has run.
    auto return_to_window = [&](widget::SurfaceMessage::Kind first) {
        widget::SurfaceMessage message;
        message.kind = first;
        message.surface_id = surface_id;
        host->handle_surface_message(message);
        message.kind = widget::SurfaceMessage::Kind::ReturnToWindow;
        host->handle_surface_message(message);
        close(surface_id);
    };

    switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                return_to_window(widget::SurfaceMessage::Kind::Closed);
            } else if (event.window.event == SDL_WINDOWEVENT_MOVED) {
                report_geometry(*host, surface_id, *surface);
                // Dropped back over the window: the overlay goes home.
                int mx = 0, my = 0, mw = 0, mh = 0;
                SDL_GetWindowPosition(main_, &mx, &my);
                SDL_GetWindowSize(main_, &mw, &mh);
                // Back to screen coordinates for the test. With the main window at (100, 50) and
                // 800 by 600, a frame at (600, 200) of 240 by 160 has its centre at (820, 330),
                // which is inside, so the overlay returns.
                Point centre = surface->frame.translate(mx, my).center();
                if (Rect{double(mx), double(my), double(mx + mw), double(my + mh)}.contains(centre))
                    return_to_window(widget::SurfaceMessage::Kind::ReturnToWindow);
            }
            return true;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL: {
            // Into the main window's plane, where the surface's hit regions are.
            SDL_Event moved = event;
            // Pointer positions are relative to the surface window, so the frame's origin is
            // added: (20, 15) in a window at (600, 200) becomes (620, 215). Rounded, as SDL's
            // event coordinates are integers.
            int dx = int(std::lround(surface->frame.x0)), dy = int(std::lround(surface->frame.y0));
            if (event.type == SDL_MOUSEMOTION) {
                moved.motion.x += dx;
                moved.motion.y += dy;
            } else if (event.type == SDL_MOUSEWHEEL) {
                moved.wheel.mouseX += dx;
                moved.wheel.mouseY += dy;
            } else {
                moved.button.x += dx;
                moved.button.y += dy;
            }
            if (auto input = window::translate(moved, scale)) {
                auto mods = window::modifiers_from(static_cast<Uint16>(SDL_GetModState()));
                (void)cycle.dispatch(*input, mods, scale, widget::Clock::now());
            }
            // Taken even when it translates to no input, so that the main window does not read the
            // position as its own.
            return true;
        }
        default:
            // Keys and text go to the widget as from the main window.
            return false;
    }
}

}  // namespace pelk_ui::launch
