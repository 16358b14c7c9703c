#pragma once
// Size rules shared by the painters: control and row heights, attachment card sizes and the
// placement of an avatar with its caption in a tile. Logical pixels.

#include <cstdint>

#include "model/attachment.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/text_render.hpp"
#include "pelk_ui/theme.hpp"

namespace views {

using pelk_ui::Rect;
using pelk_ui::Size;
using pelk_ui::text_render::TextRenderer;
using pelk_ui::theme::Theme;

// One line at 12 px plus step 1 above and below, at least 22.
double control_height(const Theme& theme);
// "Ag" at 12.5 px plus step 1 above and below, at least 26.
double button_height(TextRenderer& renderer, const Theme& theme);
// "Ag" at 13 px and at 11 px plus step 3 above and below, at least 56.
double row_height_two_lines(TextRenderer& renderer, const Theme& theme);
// "Ag" at 14.5 px semibold plus step 1.
double message_header_height(TextRenderer& renderer, const Theme& theme);
// The chip that adds a category, sized around its localised label.
Size add_category_chip_size(TextRenderer& renderer, const Theme& theme);

// Card sizes. The 380, 210 and 360 limits are logical pixels and not scaled.
Size fit_image_card(std::uint32_t w, std::uint32_t h, double max_width);
// Without a known size a video takes 16:9.
Size fit_video_card(std::uint32_t w, std::uint32_t h, double max_width);
Size attachment_card_size(const model::Attachment& attachment, double max_width, double scale);
// The card's height plus the caption line under it.
double attachment_card_height(const model::Attachment& attachment, double max_width, double scale);

struct AvatarCaption {
    double avatar_center_y = 0;
    double caption_top = 0;
    bool operator==(const AvatarCaption&) const = default;
};

// An avatar of the radius and a caption under it, centred as one block in the tile between
// its top inset and the bottom reserve (and never above the top inset).
AvatarCaption center_avatar_caption(const Rect& rect, double radius, double caption_height,
                                    double bottom_reserve, double inset);

}  // namespace views
