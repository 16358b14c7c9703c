#pragma once
// The loader the image store runs on its own threads: encoded picture bytes by address, read
// from the process-wide blob store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/attachment_files.hpp"
#include "pelk_ui/image_store.hpp"

namespace app {

// "pelk-blob://<key>": the stored bytes; "pelk-demo://call-grid" and "pelk-demo://shared-shot":
// the built-in pictures as PNG; nothing for a missing key, empty content or any other address
// (file paths included: pictures come only from the blob store).
std::optional<std::vector<std::uint8_t>> blob_image_loader(const std::string& address);
std::shared_ptr<const pelk_ui::image_store::ImageLoader> make_blob_image_loader();

}  // namespace app
