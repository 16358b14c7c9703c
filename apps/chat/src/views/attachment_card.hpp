#pragma once
// A message's attachment drawn as a card: the picture of an image, a play mark over a video, a
// badge and details for a file, or a lock when the reference may not be shown. Cards push no
// hit regions.

#include "app/state/app_view.hpp"
#include "model/attachment.hpp"
#include "views/draw.hpp"

namespace views {

// Draws the card with its top-left corner at (x, y) within the width, at attachment_card_size;
// the caller advances by attachment_card_height, which includes the caption line.
void draw_attachment_card(const app::AppView& app, const Paint& paint,
                          const model::Attachment& attachment, double x, double y, double width);

}  // namespace views
