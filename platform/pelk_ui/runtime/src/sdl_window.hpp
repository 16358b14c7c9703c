#pragma once
// The SDL window the loop draws into: opened with the descriptor's flags, cleared, and handed
// frames to present.

#include <SDL.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define PELK_LSAN 1
#endif
#endif

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/launch.hpp"
#include "x_errors.hpp"

namespace pelk_ui::launch {

inline Uint8 channel(float v) {
    return static_cast<Uint8>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0f + 0.5f);
}

// libdbus, which SDL brings up for the screensaver and input methods, keeps process-wide
// allocations until exit; they are not ours to free, so the leak checker is told to ignore them.
template <typename F>
auto outside_leak_checks(F&& f) {
#ifdef PELK_LSAN
    __lsan::ScopedDisabler disabled;
#endif
    return f();
}

class SdlWindow {
  public:
    ~SdlWindow() {
        if (staging_) SDL_FreeSurface(staging_);
        if (window_) SDL_DestroyWindow(window_);
        if (initialised_) SDL_Quit();
    }

    base::Result<void> open(const LaunchDescriptor& d) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The frame is already in memory: blit it to the window (XShm) rather than through a
        // GL texture, which brings up a whole GL driver for a copy.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (outside_leak_checks([] { return SDL_Init(SDL_INIT_VIDEO); }) != 0)
            return base::error(std::string("cannot open a window: ") + SDL_GetError());
        initialised_ = true;
        // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see
        // would run until killed, so that is a failure unless asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* requested = std::getenv("SDL_VIDEODRIVER");
        bool invisible = driver && (std::string_view(driver) == "offscreen" ||
                                    std::string_view(driver) == "dummy");
        if (invisible && !(requested && std::string_view(requested) == driver)) {
            return base::error(
                "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                "--screenshot renders a frame without one");
        }
        WindowSize size = d.window_size ? d.window_size() : WindowSize{1280, 800};
        if (size.width == 0 || size.height == 0 || size.width > 16384 || size.height > 16384)
            size = {1280, 800};
        Uint32 flags = 0;
        if (d.resizable) flags |= SDL_WINDOW_RESIZABLE;
        if (d.high_dpi) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
        if (d.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (d.start_hidden) flags |= SDL_WINDOW_HIDDEN;
        window_ =
            SDL_CreateWindow(d.application_id.c_str(), SDL_WINDOWPOS_CENTERED,
                             SDL_WINDOWPOS_CENTERED, int(size.width), int(size.height), flags);
        if (!window_) return base::error(std::string("cannot open a window: ") + SDL_GetError());
        if (!SDL_GetWindowSurface(window_))
            return base::error(std::string("cannot draw into the window: ") + SDL_GetError());
        return base::ok();
    }

    // Window units and the device pixels behind them.
    Size logical_size() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return {double(w), double(h)};
    }
    Point position() const {
        int x = 0, y = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        return {double(x), double(y)};
    }
    float scale() const {
        int w = 0, h = 0, dw = 0, dh = 0;
        SDL_GetWindowSize(window_, &w, &h);
        SDL_GetWindowSizeInPixels(window_, &dw, &dh);
        return w > 0 && dw > 0 ? float(dw) / float(w) : 1.0f;
    }

    void clear(const Color& color) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        SDL_FillRect(
            surface, nullptr,
            SDL_MapRGB(surface->format, channel(color.r), channel(color.g), channel(color.b)));
        SDL_UpdateWindowSurface(window_);
    }

    // Hands the window's own pixels to `paint` when they are cairo's layout, so a frame costs
    // neither a second full-size buffer nor a copy; otherwise paints into a staging buffer and
    // converts.
    template <typename Paint>
    base::Result<void> present(Paint&& paint) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return base::error(std::string("cannot draw into the window: ") + SDL_GetError());
        if (surface->w <= 0 || surface->h <= 0) return base::ok();
        if (cairo_layout(surface->format->format)) {
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
                return base::error(std::string("cannot lock the window's pixels: ") +
                                   SDL_GetError());
            }
            paint(static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h,
                  surface->pitch);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else {
            if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
                if (staging_) SDL_FreeSurface(staging_);
                // ARGB8888 is cairo's ARGB32 on a little-endian machine.
                staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
                if (!staging_)
                    return base::error(std::string("cannot create the frame buffer: ") +
                                       SDL_GetError());
            }
            paint(static_cast<std::uint8_t*>(staging_->pixels), staging_->w, staging_->h,
                  staging_->pitch);
            if (SDL_BlitSurface(staging_, nullptr, surface, nullptr) != 0) {
                return base::error(std::string("cannot copy the frame: ") + SDL_GetError());
            }
        }
        if (SDL_UpdateWindowSurface(window_) != 0) {
            return base::error(std::string("cannot show the frame: ") + SDL_GetError());
        }
        return base::ok();
    }

    SDL_Window* sdl() const { return window_; }

  private:
    // cairo's ARGB32 in memory (little-endian); an X visual of depth 24 gives the same layout
    // with an unused alpha byte, which an opaque frame fills anyway.
    static bool cairo_layout(Uint32 format) {
        return format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    }

    // First member, so it outlives SDL_Quit, where errors still queued on SDL's connections
    // are read.
    XErrorTolerance x_errors_;
    bool initialised_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Surface* staging_ = nullptr;
};

}  // namespace pelk_ui::launch
