#pragma once
// The popups drawn after the context menu: the emoji and reaction picker, the edit history of a
// message and the attachment panel. Each open one first covers the window with a Dismiss
// region, so a press outside it closes it and nothing under it can be hit.

#include <string_view>
#include <vector>

#include "app/state/ui_target.hpp"
#include "views/draw.hpp"

namespace views {

// One labelled grid of the picker.
struct EmojiSet {
    std::string_view label;
    std::vector<std::string_view> emoji;
};

// The picker's sets in drawing order: "Frequent" first.
const std::vector<EmojiSet>& emoji_sets();

// Seven cells across 296; each cell pushes EmojiChoice. Advances y past the grid.
void draw_emoji_grid(const Paint& paint, double x, const std::vector<std::string_view>& emoji,
                     double& y, std::vector<app::HitRegion>& regions);

}  // namespace views
