#pragma once
// Pieces of the thread pane that other painters and tests use (views/thread_pane.cpp).

#include "app/state/app_view.hpp"
#include "doc/records.hpp"
#include "views/draw.hpp"

namespace views {

// The message's parent is the open thread's root.
bool is_thread_reply(const app::AppView& app, const doc::Message& message);

// One message of the thread (avatar at ax, text at tx within the width, top at y); pushes no
// regions and answers the y below it.
double draw_thread_message(const app::AppView& app, const Paint& paint, const doc::Message& message,
                           double ax, double tx, double width, double y);

}  // namespace views
