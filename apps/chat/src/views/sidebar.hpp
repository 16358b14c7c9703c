#pragma once
// The pieces of the sidebar below draw_sidebar (views/painters.hpp): the rows of one category,
// the rename box and the presence chip's text. Coordinates are window units; `left` is the
// sidebar's left edge (views::sidebar_left).

#include <optional>
#include <string>

#include "app/state/app_view.hpp"
#include "views/painters.hpp"

namespace views {

// The rows of the current workspace's channels in `category` (none: the channels without a
// category, and those whose category is no longer one of the workspace's), each voice channel
// followed by its members, from `y`. Answers the y below the last line.
double draw_category_channels(const app::AppView& app,
                              pelk_ui::widget::text_input::TextInput& rename_input, Canvas& canvas,
                              double left, const std::optional<std::string>& category, double y);

// The rename field in its box with the top-left of its text area at (x, y); pushes FocusRename.
void draw_rename_input(const app::AppView& app,
                       pelk_ui::widget::text_input::TextInput& rename_input, Canvas& canvas,
                       double x, double y, double width);

// "{} {} online": the people online and "person", "people", "collaborator" or "collaborators".
std::string presence_chip_text(const app::AppView& app);

}  // namespace views
