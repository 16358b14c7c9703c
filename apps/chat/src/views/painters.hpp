#pragma once
// The painters that ChatApp::draw calls in frame order. Each paints one part of the window from
// the app object's lists (as the last sync read them) and pushes a hit region for every target
// it paints, right after painting it, so later regions lie on top. Painters never change the
// document; they may update view caches and the scroll state the frame owns.

#include <vector>

#include "app/state/ui_target.hpp"
#include "doc/records.hpp"
#include "pelk_ui/geometry.hpp"
#include "views/draw.hpp"

namespace app {
class ChatApp;
}

namespace views {

// One frame's drawing state: the paint tools and the hit-region list being built.
struct Canvas {
    Paint paint;
    std::vector<app::HitRegion>& regions;
};

// Appends a region to the frame's list (the target is moved in).
inline void push_hit_region(std::vector<app::HitRegion>& regions, const pelk_ui::Rect& rect,
                            app::UiTarget target) {
    regions.push_back(app::HitRegion{rect, std::move(target)});
}

// Header (title, chips) and the conversation column inside a clip (views/header.cpp,
// views/conversation.cpp).
void draw_header_and_conversation(app::ChatApp& app, Canvas& canvas);

// The composer bar, or the view-only banner when the user may not write (views/composer.cpp).
void draw_composer(app::ChatApp& app, Canvas& canvas);

// The thread pane of an open thread whose parent is among the current channel's messages
// (views/thread_pane.cpp).
void draw_thread_pane(app::ChatApp& app, Canvas& canvas, const pelk_ui::Rect& pane,
                      const doc::Message& parent);

// The people pane (views/people_pane.cpp).
void draw_people_pane(app::ChatApp& app, Canvas& canvas, const pelk_ui::Rect& pane);

// The sidebar (rail, workspace or inbox panel, identity bar) with its left edge at `left`
// (views/sidebar.cpp).
void draw_sidebar(app::ChatApp& app, Canvas& canvas, double left);

// The held context menu, when one is open (views/context_menu_overlay.cpp).
void draw_context_menu(app::ChatApp& app, Canvas& canvas);

// The emoji picker, the edit history and the attachment panel, each when open, in that order
// (views/overlays.cpp).
void draw_overlays(app::ChatApp& app, Canvas& canvas);

}  // namespace views
