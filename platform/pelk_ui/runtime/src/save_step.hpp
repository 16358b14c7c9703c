#pragma once
// The window's save step: after every frame it flushes the document when it changed or when
// the last try failed (a failed save is tried again, at most once a second, with everything
// since the last success), tells the root widget whether its changes are durable, and keeps the
// line the window shows about the document (a save that fails and why, or damage found when the
// file was opened).

#include <string>
#include <vector>

#include "crdt/document.hpp"
#include "pelk_ui/persist.hpp"
#include "pelk_ui/widget.hpp"

namespace pelk_ui::surface {
class Scene;
}
namespace pelk_ui::text_render {
class TextRenderer;
}
namespace pelk_ui::theme {
struct Theme;
}

namespace pelk_ui::launch {

class SaveStep {
  public:
    // Without a store the document lives in memory and is always as saved as it gets.
    SaveStep(persist::DocStore* store, crdt::Document& doc);

    // retry_now: a failed save is tried again at once (the last try before the window closes).
    widget::SaveReport run(widget::Instant now, bool retry_now = false);
    // Rewrites the file when its log has outgrown the snapshot; run() leaves that to here, so
    // that replies waiting for a save do not wait for the rewrite too.
    void compact_when_due(widget::Instant now);
    // The notice to show, empty when none; changes only through run() and dismiss().
    const std::string& notice() const { return notice_; }
    // The damage notice goes away when the user clicks it; a failing save's stays.
    void dismiss();
    // How long the loop may sleep before the next retry is due (a large value when none is).
    int retry_in_ms(widget::Instant now) const;

  private:
    void set_notice();

    persist::DocStore* store_;
    crdt::Document& doc_;
    std::vector<crdt::ChangeHash> saved_heads_;
    std::string failure_;
    std::string damage_;
    std::string notice_;
    widget::Instant next_try_{};
    widget::Instant next_compaction_{};
};

// Paints the notice as a band along the bottom of the window, over whatever is there; returns
// the band in window units (empty when there is no notice).
Rect paint_notice(surface::Scene& scene, text_render::TextRenderer& text, const theme::Theme& theme,
                  float scale, Size logical, const std::string& notice);

}  // namespace pelk_ui::launch
