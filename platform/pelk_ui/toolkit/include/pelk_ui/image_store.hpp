#pragma once
// Pictures by address, loaded and decoded on background threads. The chat gives the loader that
// turns an address into encoded bytes; the store decodes PNG, JPEG, GIF (first frame), WebP and
// BMP, refuses pictures over 64 megapixels from their header before decoding, and reports each
// address as pending, ready or failed. get() never blocks the frame.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pelk_ui/paint_image.hpp"
#include "pelk_ui/surface.hpp"

namespace pelk_ui::image_store {

// Runs on the store's threads; must be safe to call concurrently. None: nothing at that address.
using ImageLoader =
    std::function<std::optional<std::vector<std::uint8_t>>(const std::string& address)>;

enum class ImageState : std::uint8_t { Pending, Ready, Failed };

struct ImageLookup {
    ImageState state = ImageState::Pending;
    surface::ImageHandle image;  // set when ready
    std::string error;           // set when failed
    bool ready() const { return state == ImageState::Ready; }
};

struct ImageStoreOptions {
    int threads = 2;
    std::uint64_t max_pixels = 64ull * 1000 * 1000;
    // Ready images not asked for during this long are dropped (and loaded again when asked).
    std::chrono::milliseconds unused_after{30000};
    // Decoded pictures kept at most (bytes of pixels); past it the least recently asked for go.
    std::size_t max_bytes = 64ull * 1024 * 1024;
    // Called on a worker thread after each finished load, so that a sleeping UI loop wakes to
    // paint it; must be safe from any thread.
    std::function<void()> on_loaded;
    // The time by which images count as asked for and unused.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
};

class ImageStore {
  public:
    explicit ImageStore(std::shared_ptr<const ImageLoader> loader, ImageStoreOptions options = {});
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // The state of the address; the first call starts its load.
    ImageLookup get(const std::string& address);
    // No load is queued or running.
    bool is_idle() const;
    // Waits until idle or until the limit passes; answers whether the store is idle.
    bool block_until_idle(std::chrono::milliseconds limit);
    // Drops ready images not asked for since before now - unused_after (now by the options'
    // clock unless given); get() does this itself from time to time.
    void free_unused();
    void free_unused(std::chrono::steady_clock::time_point now);
    // How many addresses the store holds (any state).
    std::size_t size() const;
    // The bytes of the decoded pictures held.
    std::size_t bytes() const;
    // Loads again every address whose loader found nothing (its bytes may have arrived since).
    void retry_missing();

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// Decodes encoded bytes to straight RGBA, shrunk (by a whole factor, averaging) so that neither
// side exceeds kMaxPictureSide. Fails on unknown formats, broken data and pictures over
// max_pixels (checked from the header, before any pixel is decoded).
inline constexpr int kMaxPictureSide = 2048;
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};
std::optional<DecodedPicture> decode_picture(std::span<const std::uint8_t> bytes,
                                             std::uint64_t max_pixels,
                                             std::string* error = nullptr);

// Paints the image so that it covers rect (cropping the longer side, centred), clipped to rect
// rounded by radius. Nothing for a missing image.
void paint_image_cover(surface::Scene& scene, const Affine& transform, const Rect& rect,
                       const surface::ImageHandle& image, double radius);

}  // namespace pelk_ui::image_store
