#pragma once
// The painters that ChatApp::draw calls in frame order. Each paints one part of the window from
// the read model of the app as the last sync left it (app/state/app_view.hpp, const references
// to the records, nothing it could change), and pushes a hit region for
// every target it paints, right after painting it, so later regions lie on top. What a painter
// may change besides the canvas is in its signature: the text input it lays out and draws, the
// row cache it keeps. What it found (the conversation's scroll) it answers, and ChatApp::draw
// keeps it.

#include <optional>
#include <vector>

#include "app/state/app_view.hpp"
#include "app/state/pane_toggle.hpp"
#include "app/state/ui_target.hpp"
#include "doc/records.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/widget/text_input.hpp"
#include "views/conversation.hpp"
#include "views/draw.hpp"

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
std::optional<ConversationScroll> draw_header_and_conversation(const app::AppView& app,
                                                               ConversationTools tools,
                                                               Canvas& canvas);

// The composer bar with the main composer's input in it, or the view-only banner when the user
// may not write (views/composer.cpp).
void draw_composer(const app::AppView& app, pelk_ui::widget::text_input::TextInput& composer,
                   Canvas& canvas);

// The thread pane of an open thread whose parent is among the current channel's messages, with
// the thread composer's input (views/thread_pane.cpp).
void draw_thread_pane(const app::AppView& app,
                      pelk_ui::widget::text_input::TextInput& thread_composer, Canvas& canvas,
                      const pelk_ui::Rect& pane, const doc::Message& parent);

// The people pane (views/people_pane.cpp).
void draw_people_pane(const app::AppView& app, Canvas& canvas, const pelk_ui::Rect& pane);

// The sidebar (rail, workspace or inbox panel, identity bar) with its left edge at `left`, and
// the rename field's input when a rename is open (views/sidebar.cpp).
void draw_sidebar(const app::AppView& app, pelk_ui::widget::text_input::TextInput& rename_input,
                  Canvas& canvas, double left);

// The held context menu, when one is open (views/context_menu_overlay.cpp).
void draw_context_menu(const app::AppView& app, Canvas& canvas);

// The emoji picker, the edit history and the attachment panel, each when open, in that order
// (views/overlays.cpp).
void draw_overlays(const app::AppView& app, Canvas& canvas);

// The window frame's own painters (views/frame.cpp). A pane whose toggle value is at or below
// pane_visible's threshold is not drawn.
bool pane_visible(double value);
// The scrim behind a sliding pane, with the backdrop that closes it.
void draw_backdrop(const app::AppView& app, Canvas& canvas, const app::PaneToggle& toggle);
// The open thread's root among the current channel's messages; none when no thread is open or
// its root is gone.
const doc::Message* thread_root(const app::AppView& app);
// The thread pane of the open thread, else the people pane.
void draw_right_pane(const app::AppView& app,
                     pelk_ui::widget::text_input::TextInput& thread_composer, Canvas& canvas);
// The button that opens the sidebar, when the sidebar is closed or slides over the window.
void draw_navigation_button(const app::AppView& app, Canvas& canvas);
// The keyboard focus's ring around the focused target's rectangle.
void draw_focus_ring(const Paint& paint, const pelk_ui::Rect& focused);
// The hover tooltip, when one is shown.
void draw_tooltip(const app::AppView& app, const Paint& paint);

}  // namespace views
