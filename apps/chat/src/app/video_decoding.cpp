/*
 * Wraps an H.264 decoder in a callable that turns one encoded frame into one tightly packed RGBA
 * picture, or into nothing when the frame yields no image.
 */
#include "app/video_decoding.hpp"

#include <cstring>
#include <memory>
#include <optional>

#include "pelk_callstream/decoder.hpp"

namespace app {

pelk_ui::widget::video_player::FrameDecoder camera_frame_decoder() {
    // Shared so that copies of the callable feed one decoder, since later H.264 frames may depend
    // on earlier ones.
    auto decoder = std::make_shared<std::optional<pelk_callstream::decoder::H264Decoder>>();
    return [decoder](std::span<const std::uint8_t> encoded)
               -> std::optional<pelk_ui::widget::video_player::Picture> {
        if (!*decoder) decoder->emplace();
        auto image = (*decoder)->decode(encoded);
        if (!image || image->width == 0 || image->height == 0) return std::nullopt;
        // The player wants tight rows; the decoder's rows may be padded.
        pelk_ui::widget::video_player::Picture picture;
        picture.width = static_cast<int>(image->width);
        picture.height = static_cast<int>(image->height);
        // Four bytes per RGBA pixel: a width of 640 gives 2560 bytes copied per row, whatever the
        // stride.
        const std::size_t row = std::size_t{image->width} * 4;
        picture.rgba.resize(row * image->height);
        for (std::uint32_t y = 0; y < image->height; ++y) {
            std::memcpy(picture.rgba.data() + y * row, image->pixels.data() + std::size_t{y} * image->stride, row);
        }
        return picture;
    };
}

}  // namespace app
