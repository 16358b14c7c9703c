#pragma once
// The start behind a preview: the stored document loads on another thread while the window
// shows a frame drawn from its preview; input that arrives meanwhile is held for the real
// content. At a clean exit the preview is written again from the stored document.

#include <SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "pelk_ui/launch.hpp"
#include "pelk_ui/permissions.hpp"
#include "pelk_ui/persist.hpp"
#include "sdl_window.hpp"

namespace pelk_ui::text_render {
class TextRenderer;
}

namespace pelk_ui::launch {

struct LoadedBehindPreview {
    base::Result<std::unique_ptr<persist::DocStore>> store = base::error("not loaded");
    std::vector<SDL_Event> held;  // input for the real content, in arrival order
    bool quit = false;            // the window was closed meanwhile
};

struct PreviewWindow {
    SdlWindow& window;
    text_render::TextRenderer& text;
    const permissions::PermissionContext& permissions;
    Uint32 wake_event = 0;  // what a background wake posts
    std::function<bool()> stop_requested;
};

// Nothing when there is no usable preview (missing, stale, damaged, of another version): the
// caller then opens the store as usual. Otherwise returns once the store has loaded (or failed
// to), having shown the preview's frame until then.
std::optional<LoadedBehindPreview> load_behind_preview(const PreviewWindow& at,
                                                       const LaunchDescriptor& descriptor,
                                                       const StartPreview& preview, bool read_only);

// Writes the preview of the stored document; only after a last save and compaction that
// succeeded, with the store (and so its lock) still open. A failure is logged: the next start
// is a cold one.
void write_start_preview(const StartPreview& preview, persist::DocStore& store);

// Syncs the root again while it asks for frames at once (a long list read in two turns), so
// that a first frame shows the settled state; a bounded number of turns.
void settle(widget::Widget& root, crdt::Document& doc);

}  // namespace pelk_ui::launch
