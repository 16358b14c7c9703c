#pragma once
// The stand-in for an attachment card: a plain card of the real card's size with the name, so
// rows keep their final heights until cards draw their pictures.

#include "model/attachment.hpp"
#include "views/draw.hpp"

namespace views {

// Draws the card with its top-left corner at (x, y) within the width; pushes no regions.
void draw_attachment_placeholder(const Paint& paint, const model::Attachment& attachment, double x, double y,
                                 double width);

}  // namespace views
