#pragma once
// The painters that ChatApp::draw calls in frame order. Each paints one part of the window from
// the app object as the last sync left it, which it reads as const, and pushes a hit region for
// every target it paints, right after painting it, so later regions lie on top. What a painter
// may change besides the canvas is in its signature: the text input it lays out and draws, the
// row cache it keeps. What it found (the conversation's scroll) it answers, and ChatApp::draw
// keeps it.

#include <optional>
#include <vector>

#include "app/state/ui_target.hpp"
#include "doc/records.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget/text_input.hpp"
#include "views/conversation.hpp"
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
// views/conversation.cpp); answers where the column settled, as draw_conversation does.
std::optional<ConversationScroll> draw_header_and_conversation(const app::ChatApp& app,
                                                               ConversationTools tools,
                                                               Canvas& canvas);

// The composer bar with the main composer's input in it, or the view-only banner when the user
// may not write (views/composer.cpp).
void draw_composer(const app::ChatApp& app, pelk_ui::widget::text_input::TextInput& composer,
                   Canvas& canvas);

// The thread pane of an open thread whose parent is among the current channel's messages, with
// the thread composer's input (views/thread_pane.cpp).
void draw_thread_pane(const app::ChatApp& app,
                      pelk_ui::widget::text_input::TextInput& thread_composer, Canvas& canvas,
                      const pelk_ui::Rect& pane, const doc::Message& parent);

// The people pane (views/people_pane.cpp).
void draw_people_pane(const app::ChatApp& app, Canvas& canvas, const pelk_ui::Rect& pane);

// The sidebar (rail, workspace or inbox panel, identity bar) with its left edge at `left`, and
// the rename field's input when a rename is open (views/sidebar.cpp).
void draw_sidebar(const app::ChatApp& app, pelk_ui::widget::text_input::TextInput& rename_input,
                  Canvas& canvas, double left);

// The held context menu, when one is open (views/context_menu_overlay.cpp).
void draw_context_menu(const app::ChatApp& app, Canvas& canvas);

// The emoji picker, the edit history and the attachment panel, each when open, in that order
// (views/overlays.cpp).
void draw_overlays(const app::ChatApp& app, Canvas& canvas);

}  // namespace views
