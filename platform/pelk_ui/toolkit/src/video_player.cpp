/*
 * Keeps the latest picture of a video and paints it into the player's rectangle. Encoded frames go
 * through decoder_ and then join raw RGBA pixels in show_picture, which hands a finished image to
 * show_image. Storing a picture there also raises changed_. A frame that fails at any step leaves
 * the previous picture and the flag as they were.
 */
#include "pelk_ui/widget/video_player.hpp"

#include "pelk_ui/a11y_codes.hpp"
#include "pelk_ui/image_store.hpp"

namespace pelk_ui::widget::video_player {

bool VideoPlayer::feed_frame(std::span<const std::uint8_t> encoded) {
    if (!decoder_ || encoded.empty()) return false;
    std::optional<Picture> picture;
    try {
        picture = decoder_(encoded);
    } catch (...) {
        return false;  // a decoder failure drops the frame, never the player
    }
    if (!picture) return false;
    return show_picture(picture->width, picture->height, picture->rgba);
}

bool VideoPlayer::show_picture(int width, int height, std::span<const std::uint8_t> rgba) {
    auto image = surface::PaintImage::from_rgba(width, height, rgba);
    if (!image) return false;
    show_image(std::move(image));
    return true;
}

void VideoPlayer::show_image(surface::ImageHandle image) {
    if (!image) return;
    picture_ = std::move(image);
    changed_ = true;
}

void VideoPlayer::clear() {
    // Tested before the reset, so clearing an already empty player reports no change.
    if (picture_) changed_ = true;
    picture_.reset();
}

void VideoPlayer::draw(surface::Scene& scene, const Affine& transform, double radius) const {
    if (!picture_) return;
    image_store::paint_image_cover(scene, transform, rect_, picture_, radius);
}

a11y::AccessNode VideoPlayer::accessibility() const {
    a11y::AccessNode node;
    node.role = a11y::role::kVideo;
    node.label = picture_ ? "Camera preview" : "Camera preview (no picture)";
    // An empty rectangle leaves the node's bounds at their default.
    if (!rect_.is_empty()) node.bounds = rect_;
    return node;
}

}  // namespace pelk_ui::widget::video_player
