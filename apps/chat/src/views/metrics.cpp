/*
 * Computes heights of controls and rows, sizes of attachment cards and the place of an avatar in
 * its tile, without drawing anything. Most text heights are measured and held above a minimum.
 * attachment_card_height builds on attachment_card_size, so a row fits its card as long as both
 * get the same max_width and scale.
 */
#include "views/metrics.hpp"

#include <algorithm>
#include <variant>

#include "pelk_ui/text_metrics.hpp"
#include "views/i18n_text.hpp"

namespace views {
namespace {

constexpr double kCardMaxWidth = 380;
constexpr double kCardMaxHeight = 210;
constexpr double kFileCardMaxWidth = 360;

// A fixed sample makes the height independent of the label that will stand there.
double ag_height(TextRenderer& renderer, double size) {
    return renderer.measure("Ag", size).height;
}

// A negative or NaN column width would give cards of negative size that move the rows after
// them upwards; such a column holds a card of width 0.
double column(double max_width) {
    // NaN > 0 is false, so NaN gives 0 as well; std::max(max_width, 0.0) would hand the NaN back.
    return max_width > 0 ? max_width : 0;
}

}  // namespace

double control_height(const Theme& theme) {
    double line = pelk_ui::text_metrics::line_height_px(12, theme.scale);
    return std::max(line + 2 * theme.step(1), 22.0);
}

double button_height(TextRenderer& renderer, const Theme& theme) {
    return std::max(ag_height(renderer, 12.5) + 2 * theme.step(1), 26.0);
}

double row_height_two_lines(TextRenderer& renderer, const Theme& theme) {
    double lines = ag_height(renderer, 13) + ag_height(renderer, 11);
    return std::max(lines + 2 * theme.step(3), 56.0);
}

double message_header_height(TextRenderer& renderer, const Theme& theme) {
    return renderer.measure_weighted("Ag", 14.5, 2, 0).height + theme.step(1);
}

// A long translation widens the chip past 106, while a short one leaves it at that width.
Size add_category_chip_size(TextRenderer& renderer, const Theme& theme) {
    Size label = renderer.measure(i18n_text("chat-sidebar-add-category"), 11);
    double width = std::max(label.width + 2 * theme.step(2), 106.0);
    double height = std::max(label.height + 2 * theme.step(1),
                             std::max(static_cast<double>(theme.chip_height), 22.0));
    return {width, height};
}

// Fits the width first, then the height if it is still too tall: 1600×1200 in a column of 500
// becomes 380×285, then 280×210. Small pictures are enlarged by the same rule. A side of 0 counts
// as 1, which avoids dividing by zero.
Size fit_image_card(std::uint32_t w, std::uint32_t h, double max_width) {
    double pw = std::max<double>(w, 1);
    double ph = std::max<double>(h, 1);
    double width = std::min(column(max_width), kCardMaxWidth);
    double height = width * ph / pw;
    if (height > kCardMaxHeight) {
        height = kCardMaxHeight;
        width = pw * kCardMaxHeight / ph;
    }
    return {width, height};
}

Size fit_video_card(std::uint32_t w, std::uint32_t h, double max_width) {
    // One missing side is enough for the 16:9 fallback: a column of 320 gives 320×180, and one of
    // 500 gives about 373×210.
    if (w != 0 && h != 0) return fit_image_card(w, h, max_width);
    double width = std::min(column(max_width), kCardMaxWidth);
    double height = width * 9 / 16;
    if (height > kCardMaxHeight) {
        height = kCardMaxHeight;
        width = kCardMaxHeight * 16 / 9;
    }
    return {width, height};
}

Size attachment_card_size(const model::Attachment& attachment, double max_width, double scale) {
    using model::Attachment;
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) {
        return fit_image_card(image->w, image->h, max_width);
    }
    if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) {
        return fit_video_card(video->w, video->h, max_width);
    }
    // The scale affects a file card's height but not its width; image and video cards ignore it.
    return {std::min(column(max_width), kFileCardMaxWidth), 58 * scale};
}

double attachment_card_height(const model::Attachment& attachment, double max_width, double scale) {
    // Image and video cards show their name on a line under the card; a file card shows it inside
    // and needs only a gap.
    bool is_file = std::holds_alternative<model::Attachment::File>(attachment.value);
    // At scale 1.5 a file card takes 87 + 18 = 105.
    double caption = (is_file ? 12 : 24) * scale;
    return attachment_card_size(attachment, max_width, scale).height + caption;
}

AvatarCaption center_avatar_caption(const Rect& rect, double radius, double caption_height,
                                    double bottom_reserve, double inset) {
    double top = rect.y0 + inset;
    // One inset comes off the top and two off the bottom, besides the reserve. A tile from 0 to
    // 200 with inset 10, reserve 20, radius 30 and caption 20 has 150 available for a block of 90,
    // so the avatar's centre is at 70 and the caption starts at 110. A block too tall starts at
    // the top inset and runs downwards.
    double available = (rect.y1 - inset - bottom_reserve - inset) - top;
    double block = 2 * radius + inset + caption_height;
    double avatar_top = std::max(top + (available - block) / 2, top);
    return {avatar_top + radius, avatar_top + 2 * radius + inset};
}

}  // namespace views
