#pragma once
// The composer bar shared by the main composer and the thread composer, and the banner shown
// instead when the user may not write (views/composer.cpp).

#include <string_view>

#include "app/state/app_view.hpp"
#include "app/state/ui_target.hpp"
#include "pelk_ui/geometry.hpp"

namespace views {

struct Canvas;

// Paints the bar with its attach, emoji and send buttons, pushing the focus target first and
// the buttons after it; returns the rectangle for the text input.
pelk_ui::Rect draw_composer_bar(const app::AppView& app, Canvas& canvas, const pelk_ui::Rect& rect,
                                std::string_view text, bool has_text, bool focused,
                                app::UiTarget focus_target, bool with_attach);

void draw_view_only_banner(const app::AppView& app, Canvas& canvas, const pelk_ui::Rect& rect);

}  // namespace views
