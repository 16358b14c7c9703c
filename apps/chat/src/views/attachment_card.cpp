/*
 * Draws an attachment in two stages: the card is sized and checked for access, and then either the
 * lock or the painter for the attachment's kind fills it. The painters work from back to front, so
 * a later call covers an earlier one and their order matters. Video and image cards finish with
 * the same footer band and a caption below the card, while a file keeps its details inside.
 * Everything is worked out afresh on each draw, with the theme's scale applied to most offsets but
 * not to font sizes here.
 */
#include "views/attachment_card.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "app/state/app_view.hpp"
#include "app/state/attachment_files.hpp"
#include "pelk_ui/format.hpp"
#include "pelk_ui/image_store.hpp"
#include "pelk_ui/surface_paint.hpp"
#include "vesk/blobstore.hpp"
#include "views/ellipsize.hpp"
#include "views/metrics.hpp"

namespace views {
namespace {

using model::Attachment;

constexpr double kCardRadius = 12;
const Color kWhite{1, 1, 1, 1};

// The text centred on (cx, cy).
void draw_centred_at(const Paint& p, std::string_view text, const Color& colour, double size,
                     double cx, double cy) {
    // Font sizes go in unscaled, and the measured size is used directly for the offset from the
    // centre.
    Size measured = p.text.measure(text, size);
    draw_text(p.scene, p.text, p.transform, text, colour, size, cx - measured.width / 2,
              cy - measured.height / 2);
}

const std::string& name_of(const Attachment& attachment) {
    // The spelled-out return type matters: with a plain auto the lambda would return a copy, and
    // this function a reference to a dead temporary. The result lives as long as the attachment.
    return std::visit([](const auto& value) -> const std::string& { return value.name; },
                      attachment.value);
}

const std::string& blob_of(const Attachment& attachment) {
    // Compiles only while every kind of attachment has a blob string, which the access check in
    // draw_attachment_card relies on.
    return std::visit([](const auto& value) -> const std::string& { return value.blob; },
                      attachment.value);
}

void draw_locked(const Paint& p, const Attachment& attachment, const Rect& card) {
    double s = p.theme.scale;
    pelk_ui::surface::card(p.scene, p.transform, card, kCardRadius, p.theme.popover);
    double cx = card.center().x;
    // g is the centre of the top line, and the other two hang 16 and 40 below it. A card 100 high
    // at scale 1 has its middle at 50, so the lines centre on 42, 58 and 82.
    double g = card.center().y - (card.height() > 64 ? 8 : 6) * s;
    draw_centred_at(p, "🔒", p.theme.muted_text, 18, cx, g);
    draw_centred_at(p, "Access not granted", p.theme.muted_text, 12, cx, g + 16 * s);
    // The name stays readable without access; the picture and the details are what this card
    // leaves out. Taking 24 off the width leaves 12 on either side.
    draw_centred_at(p, ellipsize(p.text, name_of(attachment), 11, card.width() - 24),
                    p.theme.muted_text, 11, cx, g + 40 * s);
}

// The dark band at the foot of a picture card with the kind's glyph and the name, and the outline.
void draw_footer(const Paint& p, const Rect& card, std::string_view glyph,
                 const std::string& name) {
    double s = p.theme.scale;
    // Uses the card's own radius, so the band's lower corners follow the card's instead of
    // sticking out.
    fill_rounded_rect(p.scene, p.transform, {card.x0, card.y1 - 30 * s, card.x1, card.y1},
                      Color::rgba8(0, 0, 0, 120), kCardRadius);
    // Stroked after the band, or the band would cover the lower part of the outline.
    stroke_rounded_rect(p.scene, p.transform, card,
                        pelk_ui::tokens::colors::Colors::hairline_on(p.theme.pane_background, 0x1a),
                        kCardRadius, 1);
    // The inset stops growing at scale 1.2: at 1.5 it is 14.4 rather than 18, which leaves more of
    // the card for the name.
    double inset = 12 * std::min(s, 1.2);
    // Kept inside the card: a long name would otherwise run over the next column.
    std::string label =
        ellipsize(p.text, std::string(glyph) + "  " + name, 12, card.width() - 2 * inset);
    draw_text(p.scene, p.text, p.transform, label, kWhite, 12, card.x0 + inset, card.y1 - 22 * s);
}

void draw_caption(const Paint& p, const Rect& card, const std::string& caption) {
    // Lies outside the card's rectangle, so a caller that advanced by the card's height alone
    // would draw the next row over it.
    draw_text(p.scene, p.text, p.transform, caption, p.theme.muted_text, 11, card.x0,
              card.y1 + 4 * p.theme.scale);
}

void draw_video(const Paint& p, const Attachment::Video& video, const Rect& card) {
    double s = p.theme.scale;
    fill_rounded_rect(p.scene, p.transform, card, p.theme.input_fill, kCardRadius);
    // Painted over the full card, this lightens the upper half only.
    fill_rounded_rect(p.scene, p.transform,
                      {card.x0, card.y0, card.x1, card.y0 + card.height() / 2},
                      p.theme.colors.lift(0.35), kCardRadius);
    double k = std::min(s, 1.3);
    pelk_ui::Point centre = card.center();
    // The dark disc is one unit larger than the light one on top of it, so a thin ring of it
    // remains visible as an edge.
    fill_circle(p.scene, p.transform, Color::rgba8(0, 0, 0, 150), centre.x, centre.y, 25 * k);
    fill_circle(p.scene, p.transform, p.theme.colors.lift(0.72), centre.x, centre.y, 24 * k);
    // Nudged 2 to the right because a triangle centred by its box looks too far left.
    draw_centred_at(p, "▶", kWhite, 20, centre.x + 2, centre.y);
    draw_footer(p, card, "🎬", video.name);
    std::string size = pelk_ui::format::bytes(video.size);
    draw_caption(p, card,
                 video.w != 0 && video.h != 0
                     ? std::to_string(video.w) + "×" + std::to_string(video.h) + " · " + size
                     : "video · " + size);
}

// Chooses the line under a picture that is not ready. The tests run from the most specific: a demo
// blob is answered by its prefix alone, and a failed decode comes before the blob store, which
// could still report the bytes as present and so promise a decode that has already failed.
std::string placeholder_status(const std::string& blob,
                               const pelk_ui::image_store::ImageLookup& picture) {
    if (blob.starts_with("pelk-demo://")) return "Loading image…";
    // A picture the store could not decode will not become ready: say so rather than wait.
    if (picture.state == pelk_ui::image_store::ImageState::Failed)
        return "Shared image unavailable";
    switch (vesk::blobstore::state(blob)) {
        case vesk::blobstore::BlobState::Present:
            return "Decoding image…";
        case vesk::blobstore::BlobState::Pending:
            return "Loading shared image…";
        case vesk::blobstore::BlobState::Missing:
            break;
    }
    return "Shared image unavailable";
}

void draw_image(const app::AppView& app, const Paint& p, const Attachment::Image& image,
                const Rect& card) {
    pelk_ui::image_store::ImageLookup picture;
    // Looked up on every draw, so the placeholder gives way to the picture on the first paint
    // after the lookup becomes ready.
    if (app.image_store) picture = app.image_store->get(app::blob_url(image.blob));
    if (picture.ready()) {
        pelk_ui::image_store::paint_image_cover(p.scene, p.transform, card, picture.image,
                                                kCardRadius);
    } else {
        fill_rounded_rect(p.scene, p.transform, card, p.theme.pane_background, kCardRadius);
        pelk_ui::Point centre = card.center();
        fill_circle(p.scene, p.transform, p.theme.colors.lift(0.72), centre.x, centre.y - 4, 12);
        draw_centred_at(p, "🖼", p.theme.muted_text, 18, centre.x, centre.y - 4);
        draw_centred_at(p, placeholder_status(image.blob, picture), p.theme.muted_text, 11,
                        centre.x, centre.y + 28);
    }
    // Drawn in both cases and after the picture, which would otherwise hide the name.
    draw_footer(p, card, "🖼", image.name);
    draw_caption(p, card, std::to_string(image.w) + "×" + std::to_string(image.h));
}

// Touches only a to z, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters pass through unchanged.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void draw_file(const Paint& p, const Attachment::File& file, const Rect& card) {
    // Vertical offsets follow k, which never drops below 1, and horizontal ones m, which also
    // stops at 1.2. At scale 1.5 the badge spans 12 to 55.2 and the text starts at 67.2; at 0.8
    // both factors are 1, giving 10 to 46 and 56.
    double k = std::max<double>(p.theme.scale, 1);
    double m = std::min(k, 1.2);
    pelk_ui::surface::card(p.scene, p.transform, card, 10, p.theme.pane_background);
    Rect badge{card.x0 + 10 * m, card.y0 + 11 * k, card.x0 + 46 * m, card.y1 - 11 * k};
    fill_rounded_rect(p.scene, p.transform, badge, p.theme.accent, 8);
    draw_centred_at(p, "📄", kWhite, 16, badge.center().x, badge.center().y);
    double cy = card.center().y;
    // The 70 covers the text's left offset, 67.2 at most, so a line of this width still ends
    // inside the card.
    double text_width = card.width() - 70;
    draw_text(p.scene, p.text, p.transform, ellipsize(p.text, file.name, 13.5, text_width),
              p.theme.text, 13.5, card.x0 + 56 * m, cy - 14 * k);
    std::string size = pelk_ui::format::bytes(file.size);
    auto extension = app::file_extension(file.name);
    // A name with no extension, or an empty one, shows the size alone, without a leading
    // separator.
    std::string details =
        extension && !extension->empty() ? upper_ascii(*extension) + " · " + size : size;
    draw_text(p.scene, p.text, p.transform, ellipsize(p.text, details, 11, text_width),
              p.theme.muted_text, 11, card.x0 + 56 * m, cy + 2 * k);
}

}  // namespace

void draw_attachment_card(const app::AppView& app, const Paint& paint,
                          const model::Attachment& attachment, double x, double y, double width) {
    Size size = attachment_card_size(attachment, width, paint.theme.scale);
    Rect card{x, y, x + size.width, y + size.height};
    // Decided before the kind is looked at, so a locked image is never requested from the image
    // store here.
    if (!app.can_view_image_source(blob_of(attachment))) {
        draw_locked(paint, attachment, card);
        return;
    }
    // The last branch takes whatever is neither video nor image, so a new kind needs a branch of
    // its own here unless it is to be drawn as a file.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Attachment::Video>) {
                draw_video(paint, value, card);
            } else if constexpr (std::is_same_v<T, Attachment::Image>) {
                draw_image(app, paint, value, card);
            } else {
                draw_file(paint, value, card);
            }
        },
        attachment.value);
}

}  // namespace views
