#include "start_preview.hpp"

#include <chrono>
#include <future>
#include <thread>

#include "pelk_ui/frame_cycle.hpp"
#include "pelk_ui/log.hpp"
#include "pelk_ui/preview_file.hpp"
#include "pelk_ui/surface.hpp"
#include "pelk_ui/theme.hpp"
#include "pelk_ui/wake.hpp"

namespace pelk_ui::launch {
namespace {

// Held input beyond this is dropped (with one log line): more than anyone types during a load.
constexpr std::size_t kMaxHeld = 10000;
// The load's own wake ends the wait; this only bounds it should that wake ever go astray.
constexpr int kLoadCheckMs = 100;

bool held_for_real_content(const SDL_Event& event) {
    switch (event.type) {
        // Hovering carries no intent; the first move over the real content hovers again.
        case SDL_MOUSEMOTION:
        case SDL_WINDOWEVENT:
            return false;
        default:
            return true;
    }
}

}  // namespace

void settle(widget::Widget& root, crdt::Document& doc) {
    for (int turn = 0; turn < 3 && root.needs_animation_frame(); ++turn) root.sync(doc);
}

std::optional<LoadedBehindPreview> load_behind_preview(const PreviewWindow& at,
                                                       const LaunchDescriptor& descriptor,
                                                       const StartPreview& preview,
                                                       bool read_only) {
    // Checked before the store opens: opening may write the document file.
    persist::PreviewCheck check = persist::check_preview(preview.file, preview.document);
    if (check.status == persist::PreviewCheck::Status::Damaged) {
        log::warning("start preview damaged; starting without it",
                     {{"file", preview.file.string()}, {"error", check.why}});
    }
    if (check.status != persist::PreviewCheck::Status::Usable || !descriptor.make_app)
        return std::nullopt;

    // The wake follows the answer: a wake taken before the answer is there would leave the
    // loop waiting for nothing.
    std::promise<base::Result<std::unique_ptr<persist::DocStore>>> answer;
    auto loading = answer.get_future();
    std::jthread loader([&descriptor, read_only, answer = std::move(answer)]() mutable {
        answer.set_value(descriptor.open_store(persist::StoreOptions{.read_only = read_only},
                                               persist::StoreHooks{}));
        wake::request_wake();
    });
    LoadedBehindPreview out;
    auto loaded = crdt::Document::load(check.payload);
    if (!loaded.ok()) {
        log::warning("start preview damaged; starting without it",
                     {{"file", preview.file.string()}, {"error", loaded.message()}});
        out.store = loading.get();
        return out;
    }
    crdt::Document doc = std::move(loaded).value();
    std::unique_ptr<widget::Widget> root =
        descriptor.make_app(AppOptions{.read_only = true, .preview = true});
    if (root) {
        frame::FrameCycle cycle(*root, doc);
        presence::PresenceCtx presence;
        auto paint = [&] {
            float scale = at.window.scale();
            theme::Theme theme = theme::Theme::dark(scale);
            Size logical = at.window.logical_size();
            cycle.sync();
            settle(*root, doc);
            auto laid_out = cycle.layout(logical);
            if (!laid_out.ok()) log::warning("layout failed", {{"error", laid_out.message()}});
            auto shown = at.window.present([&](std::uint8_t* pixels, int w, int h, int pitch) {
                surface::CairoScene scene(pixels, w, h, pitch);
                cycle.paint(scene, frame::PaintInputs{theme, at.text, at.permissions, presence,
                                                      scale, widget::Clock::now()});
            });
            if (!shown.ok()) log::warning("cannot show the preview", {{"error", shown.message()}});
        };
        paint();
        bool dropped = false;
        // Once the store is there, one last pass takes what is still queued: all that came
        // before the store is held, whatever the loop does next.
        for (bool loaded = false; !loaded;) {
            loaded = loading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            SDL_Event event;
            bool got = loaded ? SDL_PollEvent(&event) == 1
                              : SDL_WaitEventTimeout(&event, kLoadCheckMs) == 1;
            if (!got) continue;
            bool repaint = false;
            do {
                if (event.type == at.wake_event) continue;
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                     event.window.windowID == SDL_GetWindowID(at.window.sdl()))) {
                    out.quit = true;
                } else if (event.type == SDL_WINDOWEVENT) {
                    repaint = true;  // a resize or an expose
                } else if (held_for_real_content(event)) {
                    if (out.held.size() < kMaxHeld) {
                        out.held.push_back(event);
                    } else if (!std::exchange(dropped, true)) {
                        log::warning("input dropped while the document loads");
                    }
                }
            } while (SDL_PollEvent(&event));
            // A stop signal waits for the load too: the held input goes to the real content
            // before the window ends.
            if (repaint && !out.quit && !at.stop_requested()) paint();
        }
        // The preview's content goes before the document it was drawn from.
    }
    out.store = loading.get();
    return out;
}

void write_start_preview(const StartPreview& preview, persist::DocStore& store) {
    if (!preview.make || store.path().empty()) return;
    crdt::Document small = preview.make(store.doc());
    auto written = persist::write_preview(preview.file, store.path(), small.save());
    if (!written.ok()) log::warning("start preview not written", {{"error", written.message()}});
}

}  // namespace pelk_ui::launch
