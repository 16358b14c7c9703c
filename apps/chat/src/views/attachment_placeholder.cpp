/*
 * Draws a bare card with the attachment's name centred in it. Its size comes from
 * attachment_card_size with the same arguments as the full card's, so swapping one for the other
 * does not move the rows.
 */
#include "views/attachment_placeholder.hpp"

#include <variant>

#include "pelk_ui/surface_paint.hpp"
#include "views/ellipsize.hpp"
#include "views/metrics.hpp"

namespace views {

void draw_attachment_placeholder(const Paint& paint, const model::Attachment& attachment, double x, double y,
                                 double width) {
    Size size = attachment_card_size(attachment, width, paint.theme.scale);
    Rect card{x, y, x + size.width, y + size.height};
    pelk_ui::surface::card(paint.scene, paint.transform, card, 12, paint.theme.pane_background);
    const std::string& name = std::visit([](const auto& value) -> const std::string& { return value.name; },
                                         attachment.value);
    std::string shown = ellipsize(paint.text, name, 12, size.width - 24);
    // Measured after shortening: the full name's width would push a shortened one off centre to
    // the left.
    Size text = paint.text.measure(shown, 12);
    draw_text(paint.scene, paint.text, paint.transform, shown, paint.theme.muted_text, 12,
              card.center().x - text.width / 2, card.center().y - text.height / 2);
}

}  // namespace views
