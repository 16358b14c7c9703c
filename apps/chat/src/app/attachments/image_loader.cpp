/*
 * Picks the source of a picture by the prefix of its address, a built-in picture or bytes copied
 * out of the blob store, and wraps that function for sharing with the image store.
 */
#include "app/attachments/image_loader.hpp"

#include "app/scenes/demo_pictures.hpp"
#include "vesk/blobstore.hpp"

namespace app {
std::optional<std::vector<std::uint8_t>> blob_image_loader(const std::string& address) {
    std::string_view view(address);
    // Returns at once, so an unknown demo name never reaches the blob store.
    if (view.starts_with(kDemoScheme)) return demo_picture_png(view.substr(kDemoScheme.size()));
    if (!view.starts_with(kBlobScheme)) return std::nullopt;
    auto bytes = vesk::blobstore::get(view.substr(kBlobScheme.size()));
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::shared_ptr<const pelk_ui::image_store::ImageLoader> make_blob_image_loader() {
    return std::make_shared<const pelk_ui::image_store::ImageLoader>(blob_image_loader);
}

}  // namespace app
