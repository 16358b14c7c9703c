#include "window.hpp"

#include <SDL.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define PELK_LSAN 1
#endif
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <semaphore.h>

#include "floating_host.hpp"
#include "overlay_access.hpp"
#include "pelk_ui/atspi.hpp"
#include "pelk_ui/continuity_service.hpp"
#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/frame_pacing.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/overlay.hpp"
#include "pelk_ui/search_overlay.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/wake.hpp"
#include "save_step.hpp"
#include "sdl_input.hpp"
#include "x_errors.hpp"

namespace pelk_ui::launch {
namespace {

std::atomic<bool> stop_requested{false};
// Posting a semaphore is safe in a signal handler; a watcher thread turns it into a wake of
// the loop, which may be asleep with nothing due.
sem_t stop_posted;

extern "C" void on_stop_signal(int) {
    stop_requested.store(true);
    sem_post(&stop_posted);
}

Uint8 channel(float v) {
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

// SIGINT and SIGTERM end the loop after the frame in progress; the handlers the process had
// before come back when the window closes.
class StopSignals {
  public:
    StopSignals() {
        stop_requested.store(false);
        sem_init(&stop_posted, 0, 0);
        watcher_ = std::thread([this] {
            while (sem_wait(&stop_posted) != 0) {
            }
            if (!leaving_.load()) wake::request_wake();
        });
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
        leaving_.store(true);
        sem_post(&stop_posted);
        watcher_.join();
        sem_destroy(&stop_posted);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction previous_int_ {};
    struct sigaction previous_term_ {};
    std::atomic<bool> leaving_{false};
    std::thread watcher_;
};

// The sync service runs beside a stored, writable document; failing to start costs only sync.
std::unique_ptr<doc_sync::SyncService> start_sync(const LaunchDescriptor& d,
                                                  persist::DocStore* store, bool read_only) {
    if (!d.sync_document || !store || store->path().empty() || read_only) return nullptr;
    doc_sync::SyncOptions options;
    options.data_dir = store->path().parent_path();
    options.hooks = d.sync_hooks;
    options.wake = [] { wake::request_wake(); };
    auto started = doc_sync::SyncService::start(std::move(options));
    if (!started.ok()) {
        log::warning("document sync unavailable", {{"error", started.message()}});
        return nullptr;
    }
    doc_sync::set_running_service(started->get());
    return std::move(started).value();
}

}  // namespace

base::Result<void> run_window(const LaunchDescriptor& descriptor, bool read_only) {
    if (!descriptor.make_app) return base::error("this application has no window");
    StopSignals stop_signals;
    SdlWindow window;
    TRY(window.open(descriptor));
    // The first frame goes up before anything that may block: the window shows at once.
    float scale = window.scale();
    theme::Theme theme = theme::Theme::dark(scale);
    window.clear(theme.window_background);

    app::App app(descriptor.application_id);
    if (descriptor.register_actions) descriptor.register_actions(app);

    // An application without a store opener runs on a document that lives as long as the window.
    std::unique_ptr<persist::DocStore> store;
    crdt::Document memory_doc;
    if (descriptor.open_store) {
        // Read-only runs take no lock, need no write access and write nothing, at exit neither.
        auto opened = descriptor.open_store(persist::StoreOptions{.read_only = read_only},
                                            persist::StoreHooks{});
        if (!opened.ok()) return base::error("cannot open the document: " + opened.message());
        store = std::move(opened).value();
    }
    crdt::Document& doc = store ? store->doc() : memory_doc;

    std::unique_ptr<widget::Widget> root = descriptor.make_app(AppOptions{.read_only = read_only});
    if (!root) return base::error("the application made no window content");
    text_render::TextRenderer text;
    frame::FrameCycle cycle(*root, doc);
    auto permissions = read_only ? permissions::PermissionContext::read_only()
                                 : permissions::PermissionContext::permissive();
    presence::PresenceCtx presence;
    SaveStep save(store.get(), doc);
    Rect notice_band;
    std::unique_ptr<doc_sync::SyncService> sync = start_sync(descriptor, store.get(), read_only);
    // The runtime's own layer over the widget, and the continuity service whose prompt is on it;
    // the announced call is kept beside the stored document.
    std::optional<std::filesystem::path> call_file;
    if (store && !store->path().empty())
        call_file = continuity::stored_call_path(store->path().parent_path());
    continuity::ContinuityService continuity(descriptor.application_id, call_file);
    // The search lies under the prompt, which answers first while it asks.
    overlay::OverlayLayer overlays;
    overlays.add(std::make_shared<overlay::SearchOverlay>(*root, doc));
    overlays.add(continuity.prompt());
    outside_leak_checks([] {
        SDL_StartTextInput();
        return 0;
    });

    frame::FramePacer pacer;
    FloatingSurfaceWindows floating(window.sdl());
    atspi::Bridge accessibility;
    accessibility.set_layer(overlay::accessibility_layer(overlays));
    auto window_view = [&] {
        return atspi::WindowView{window.position(), window.logical_size(), permissions.allow_write};
    };
    auto run_frame = [&]() -> base::Result<void> {
        float now_scale = window.scale();
        if (now_scale != scale) {
            scale = now_scale;
            theme = theme::Theme::dark(scale);
        }
        continuity.before_sync(*root);
        if (sync) sync->turn(doc, store.get());
        // A screen reader's action changes the window as a press does.
        if (accessibility.serve(*root, doc, window_view())) pacer.wake();
        cycle.sync();
        // An answer that waits for the save goes out before the paint, not after it.
        if (root->awaits_save()) {
            std::string before = save.notice();
            root->document_saved(save.run(widget::Clock::now()));
            if (save.notice() != before) pacer.wake();
        }
        Size logical = window.logical_size();
        if (floating.update(*root, logical)) pacer.wake();
        if (overlays.take_changed()) pacer.wake();
        if (pacer.should_paint(*root, doc, logical, scale)) {
            auto laid_out = cycle.layout(logical);
            if (!laid_out.ok()) log::warning("layout failed", {{"error", laid_out.message()}});
            TRY(window.present([&](std::uint8_t* pixels, int w, int h, int pitch) {
                surface::CairoScene scene(pixels, w, h, pitch);
                frame::PaintInputs inputs{theme,    text,  permissions,
                                          presence, scale, widget::Clock::now()};
                cycle.paint(scene, inputs);
                overlays.paint(scene, inputs, logical);
                notice_band = paint_notice(scene, text, theme, scale, logical, save.notice());
            }));
            // After the window's paint, which starts the frame's hit regions afresh.
            floating.present(*root,
                             {theme, text, permissions, presence, scale, widget::Clock::now()});
            accessibility.frame_painted(*root, window_view());
        }
        (void)root->take_action_host_field();
        (void)continuity.after_frame(*root, doc);
        std::string notice = save.notice();
        root->document_saved(save.run(widget::Clock::now()));
        if (save.notice() != notice) pacer.wake();  // the notice changed: paint it
        save.compact_when_due(widget::Clock::now());
        // Changes made in this frame leave at once, not with the next tick.
        if (sync) sync->turn(doc, store.get());
        return base::ok();
    };

    // Other threads wake the loop through an SDL user event (SDL_PushEvent is thread safe).
    static Uint32 wake_event = SDL_RegisterEvents(1);
    wake::install_waker(
        [](void*) {
            SDL_Event woken{};
            woken.type = wake_event;
            SDL_PushEvent(&woken);
        },
        nullptr);
    auto last_frame = widget::Clock::now();
    bool quit = false;
    base::Result<void> outcome = base::ok();
    while (!quit && !stop_requested.load()) {
        outcome = run_frame();
        if (!outcome.ok()) break;
        last_frame = widget::Clock::now();
        int interval = pacer.next_interval_ms(*root);
        // A failed save is retried on time even when nothing else would wake the loop.
        if (int retry = save.retry_in_ms(widget::Clock::now()); retry < (1 << 30))
            interval = interval == frame::kNoTimer ? retry : std::min(interval, retry);
        // Wait for input until the next frame is due; input makes it due at once. Every event
        // (input, a resize, an expose) may change what the window shows. With nothing due the
        // loop sleeps until an event or a wake; a signal to stop wakes it too.
        SDL_Event event;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(widget::Clock::now() -
                                                                             last_frame);
        int timeout =
            interval == frame::kNoTimer ? -1 : std::max(0, interval - int(elapsed.count()));
        int got = timeout < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout);
        if (got == 0) continue;
        do {
            // A background result only needs the next turn's sync; it decides whether to paint.
            if (event.type == wake_event) continue;
            pacer.wake();
            // With a surface window open, closing the main window sends no SDL_QUIT.
            bool main_closed = event.type == SDL_WINDOWEVENT &&
                               event.window.event == SDL_WINDOWEVENT_CLOSE &&
                               event.window.windowID == SDL_GetWindowID(window.sdl());
            if (event.type == SDL_QUIT || main_closed) {
                quit = true;
                break;
            }
            if (floating.handle_event(event, *root, cycle, scale)) continue;
            if (event.type == SDL_MOUSEBUTTONDOWN &&
                event.button.windowID == SDL_GetWindowID(window.sdl()) && !notice_band.is_empty() &&
                notice_band.contains({double(event.button.x), double(event.button.y)})) {
                save.dismiss();
                continue;
            }
            if (auto input = window::translate(event, scale)) {
                auto mods = window::modifiers_from(static_cast<Uint16>(SDL_GetModState()));
                if (!overlays.handle_event(*input, mods, scale))
                    (void)cycle.dispatch(*input, mods, scale, widget::Clock::now());
            }
        } while (SDL_PollEvent(&event));
    }
    wake::install_waker(nullptr, nullptr);
    // A clean exit leaves the call, so the document says so and it is not offered back.
    continuity.leave_on_exit(*root, doc);
    doc_sync::set_running_service(nullptr);
    sync.reset();
    SDL_StopTextInput();
    root->document_saved(save.run(widget::Clock::now(), /*retry_now=*/true));
    root.reset();
    if (store && !read_only) {
        auto compacted = store->compact();
        if (!compacted.ok())
            log::warning("document compaction failed", {{"error", compacted.message()}});
    }
    return outcome;
}

}  // namespace pelk_ui::launch
