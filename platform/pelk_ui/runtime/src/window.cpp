#include "window.hpp"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <future>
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
#include "sdl_window.hpp"
#include "start_preview.hpp"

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
    // The font set builds beside the window's opening: the first frame needs it, the window
    // does not (the renderers share it behind a lock).
    auto fonts = std::async(std::launch::async, [] { text_render::TextRenderer warm; });
    SdlWindow window;
    TRY(window.open(descriptor));
    // The first frame goes up before anything that may block: the window shows at once.
    float scale = window.scale();
    theme::Theme theme = theme::Theme::dark(scale);
    window.clear(theme.window_background);

    app::App app(descriptor.application_id);
    if (descriptor.register_actions) descriptor.register_actions(app);

    // Other threads wake the loop through an SDL user event (SDL_PushEvent is thread safe).
    static Uint32 wake_event = SDL_RegisterEvents(1);
    wake::install_waker(
        [](void*) {
            SDL_Event woken{};
            woken.type = wake_event;
            SDL_PushEvent(&woken);
        },
        nullptr);
    // Before the preview, so that what is typed while the document loads arrives as text.
    outside_leak_checks([] {
        SDL_StartTextInput();
        return 0;
    });
    text_render::TextRenderer text;
    auto permissions = read_only ? permissions::PermissionContext::read_only()
                                 : permissions::PermissionContext::permissive();

    // An application without a store opener runs on a document that lives as long as the window.
    std::unique_ptr<persist::DocStore> store;
    crdt::Document memory_doc;
    std::optional<StartPreview> start_preview;
    // Input that arrived while a preview was shown, for the real content's first turn.
    std::deque<SDL_Event> replay;
    bool previewed = false;
    if (descriptor.open_store) {
        if (descriptor.start_preview) start_preview = descriptor.start_preview();
        std::optional<LoadedBehindPreview> behind;
        if (start_preview) {
            behind = load_behind_preview(PreviewWindow{window, text, permissions, wake_event,
                                                       [] { return stop_requested.load(); }},
                                         descriptor, *start_preview, read_only);
        }
        // Read-only runs take no lock, need no write access and write nothing, at exit neither.
        auto opened = behind ? std::move(behind->store)
                             : descriptor.open_store(persist::StoreOptions{.read_only = read_only},
                                                     persist::StoreHooks{});
        if (!opened.ok()) {
            wake::install_waker(nullptr, nullptr);
            return base::error("cannot open the document: " + opened.message());
        }
        store = std::move(opened).value();
        if (behind) {
            previewed = true;
            replay.assign(behind->held.begin(), behind->held.end());
            if (behind->quit) {
                // The held input still reaches the content before the window closes.
                SDL_Event closing{};
                closing.type = SDL_QUIT;
                replay.push_back(closing);
            }
        }
    }
    crdt::Document& doc = store ? store->doc() : memory_doc;

    std::unique_ptr<widget::Widget> root = descriptor.make_app(AppOptions{.read_only = read_only});
    if (!root) {
        wake::install_waker(nullptr, nullptr);
        return base::error("the application made no window content");
    }
    frame::FrameCycle cycle(*root, doc);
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
        cycle.sync(permissions);
        // After a preview the first frame shows the settled lists, as the preview did.
        if (std::exchange(previewed, false)) settle(*root, doc);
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

    auto last_frame = widget::Clock::now();
    bool quit = false;
    base::Result<void> outcome = base::ok();
    // A stop signal ends the loop too, but only once the held input has been handed over.
    while (!quit && (!replay.empty() || !stop_requested.load())) {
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
        // Held input first, as if it had only now arrived.
        auto next_event = [&](SDL_Event& e) {
            if (replay.empty()) return SDL_PollEvent(&e) == 1;
            e = replay.front();
            replay.pop_front();
            return true;
        };
        int got = !replay.empty() ? int(next_event(event))
                  : timeout < 0   ? SDL_WaitEvent(&event)
                                  : SDL_WaitEventTimeout(&event, timeout);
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
        } while (next_event(event));
    }
    wake::install_waker(nullptr, nullptr);
    // A clean exit leaves the call, so the document says so and it is not offered back.
    continuity.leave_on_exit(*root, doc);
    doc_sync::set_running_service(nullptr);
    sync.reset();
    SDL_StopTextInput();
    widget::SaveReport last_save = save.run(widget::Clock::now(), /*retry_now=*/true);
    root->document_saved(last_save);
    root.reset();
    if (store && !read_only) {
        auto compacted = store->compact();
        if (!compacted.ok())
            log::warning("document compaction failed", {{"error", compacted.message()}});
        // The preview stands for what is on disk: only once all of it is.
        if (start_preview && outcome.ok() && last_save.saved && compacted.ok())
            write_start_preview(*start_preview, *store);
    }
    return outcome;
}

}  // namespace pelk_ui::launch
