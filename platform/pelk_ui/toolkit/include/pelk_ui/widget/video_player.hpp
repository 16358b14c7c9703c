#pragma once
// Shows the latest picture it is fed, painted to cover its rectangle. Encoded frames go through
// a decoder the owner provides (the toolkit has no video codec of its own); decoded RGBA pictures
// can be handed over directly.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pelk_ui/a11y.hpp"
#include "pelk_ui/geometry.hpp"
#include "pelk_ui/paint_image.hpp"
#include "pelk_ui/surface.hpp"

namespace pelk_ui::widget::video_player {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, width * 4 bytes per row
};

// Turns one encoded frame into a picture, or nothing while it needs more data.
using FrameDecoder = std::function<std::optional<Picture>(std::span<const std::uint8_t>)>;

enum class PlaybackState : std::uint8_t { Idle, Showing };

class VideoPlayer {
  public:
    static constexpr std::string_view kTypeName = "VideoPlayer";

    VideoPlayer() = default;

    void set_decoder(FrameDecoder decoder) { decoder_ = std::move(decoder); }
    // Decodes the frame; answers whether it gave a new picture. Without a decoder nothing shows.
    bool feed_frame(std::span<const std::uint8_t> encoded);
    // Shows a decoded picture; a picture whose size does not match its bytes is dropped.
    bool show_picture(int width, int height, std::span<const std::uint8_t> rgba);
    void show_image(surface::ImageHandle image);
    void clear();

    bool has_picture() const { return picture_ != nullptr; }
    const surface::ImageHandle& picture() const { return picture_; }
    PlaybackState state() const { return picture_ ? PlaybackState::Showing : PlaybackState::Idle; }
    // Whether a new picture arrived since the last call (the owner asks for a repaint).
    bool take_changed() { return std::exchange(changed_, false); }

    void apply_layout(const Rect& rect) { rect_ = rect; }
    const Rect& rect() const { return rect_; }
    // Paints the picture covering the rectangle, rounded by radius; nothing without a picture.
    void draw(surface::Scene& scene, const Affine& transform, double radius = 10) const;
    a11y::AccessNode accessibility() const;

  private:
    FrameDecoder decoder_;
    surface::ImageHandle picture_;
    bool changed_ = false;
    Rect rect_;
};

}  // namespace pelk_ui::widget::video_player
