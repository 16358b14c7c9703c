// ImageStore: a queue of addresses served by worker threads that run the loader and the decoders
// outside the lock, and a map of per-address states that the UI thread reads.

#include "pelk_ui/image_store.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pelk_ui::image_store {

using SteadyClock = std::chrono::steady_clock;

// State shared by the worker threads and the public methods. An address gets an entry when get
// first sees it, waits in queue, and has its lookup replaced by a worker. The mutex guards
// entries, queue, the counters and stopping; loader and options are filled in before the first
// thread starts and are then read without it.
struct ImageStore::Shared {
    std::shared_ptr<const ImageLoader> loader;
    ImageStoreOptions options;

    mutable std::mutex mutex;
    std::condition_variable work;  // workers wait for addresses
    std::condition_variable idle;  // block_until_idle waits for the queue to drain
    struct Entry {
        ImageLookup lookup;
        // Refreshed by each get; both the timed sweep and the byte budget choose what to drop by
        // it.
        SteadyClock::time_point last_used;
        bool missing = false;  // the loader found nothing at the address
        std::size_t bytes = 0;
    };
    // Sum of bytes over the entries. Any code that erases an entry or replaces its picture must
    // adjust it in the same locked section.
    std::size_t held_bytes = 0;
    std::unordered_map<std::string, Entry> entries;
    std::deque<std::string> queue;
    // Loads in progress. An address leaves the queue before its load ends, so an empty queue alone
    // does not mean idle.
    int running = 0;
    bool stopping = false;
    SteadyClock::time_point last_sweep{};
    std::vector<std::thread> threads;

    // The _locked suffix marks helpers whose caller must already hold the mutex.
    bool idle_locked() const { return queue.empty() && running == 0; }

    void worker() {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate is checked under the lock, so a notification sent before this thread
            // waits is not lost. Stopping wins over queued work.
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            std::string address = std::move(queue.front());
            queue.pop_front();
            ++running;
            // Loading and decoding can be slow; with the lock released, get on the UI thread need
            // not wait for them.
            lock.unlock();
            bool missing = false;
            ImageLookup result = load(address, missing);
            lock.lock();
            --running;
            if (auto it = entries.find(address); it != entries.end()) {
                // The entry's old share comes off before the new one goes on, so a repeated load
                // is not counted twice. Failed results count as 0.
                held_bytes -= it->second.bytes;
                it->second.bytes = result.image ? result.image->pixels.size() : 0;
                held_bytes += it->second.bytes;
                it->second.lookup = std::move(result);
                it->second.missing = missing;
                keep_within_budget_locked(address);
            }
            if (idle_locked()) idle.notify_all();
            if (options.on_loaded) {
                // The mutex is not recursive, so the callback must run without it to be able to
                // call get or other methods of the store.
                lock.unlock();
                options.on_loaded();
                lock.lock();
            }
        }
    }

    // Least recently asked for first, never the picture just decoded.
    void keep_within_budget_locked(const std::string& keep) {
        // With a budget of 100 and A 60, B 50 and the new C 40, the sum is 150; dropping A, the
        // oldest, leaves 90 and ends the loop.
        while (held_bytes > options.max_bytes) {
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                // Pending and failed entries hold no bytes, so erasing them would free nothing and
                // would lose their state.
                if (it->second.bytes == 0 || it->first == keep) continue;
                if (oldest == entries.end() || it->second.last_used < oldest->second.last_used)
                    oldest = it;
            }
            // Only the kept picture still has bytes. It stays even when it alone exceeds the
            // budget, which also ends the loop.
            if (oldest == entries.end()) return;
            held_bytes -= oldest->second.bytes;
            entries.erase(oldest);
        }
    }

    // Runs without the lock, so it may touch only loader, options and its own locals. The state
    // starts as Failed, so each early return reports a failure and only the last step sets Ready.
    ImageLookup load(const std::string& address, bool& missing) const {
        ImageLookup out;
        out.state = ImageState::Failed;
        std::optional<std::vector<std::uint8_t>> bytes;
        try {
            bytes = loader && *loader ? (*loader)(address) : std::nullopt;
        } catch (...) {
            // A loader that throws must not take the worker thread down with it.
            out.error = "loader failed";
            return out;
        }
        if (!bytes || bytes->empty()) {
            // Set only for an absent loader or an empty answer, not for a throw or a decoding
            // error; retry_missing relies on this difference.
            missing = true;
            out.error = "no picture at this address";
            return out;
        }
        std::string error;
        auto picture = decode_picture(*bytes, options.max_pixels, &error);
        if (!picture) {
            out.error = error;
            return out;
        }
        auto image = surface::PaintImage::from_rgba(picture->width, picture->height, picture->rgba);
        if (!image) {
            out.error = "picture could not be converted";
            return out;
        }
        out.state = ImageState::Ready;
        out.image = std::move(image);
        return out;
    }

    void sweep_locked(SteadyClock::time_point now) {
        for (auto it = entries.begin(); it != entries.end();) {
            bool unused = now - it->second.last_used > options.unused_after;
            // Failed entries stay, so that a broken address is not loaded again every frame.
            if (unused && it->second.lookup.state == ImageState::Ready) {
                held_bytes -= it->second.bytes;
                // erase returns the next iterator, so the loop advances by itself only in the
                // other branch.
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        last_sweep = now;
    }
};

ImageStore::ImageStore(std::shared_ptr<const ImageLoader> loader, ImageStoreOptions options)
    : shared_(std::make_shared<Shared>()) {
    shared_->loader = std::move(loader);
    shared_->options = options;
    // The default clock must be in place before any call to get, which calls it unconditionally.
    if (!shared_->options.clock) shared_->options.clock = SteadyClock::now;
    // A request for 0 threads gives 1, so the queue is always served; 20 gives 8.
    int threads = std::clamp(options.threads, 1, 8);
    for (int i = 0; i < threads; ++i) {
        // The raw pointer is enough because the destructor joins each thread before shared_ is
        // released.
        shared_->threads.emplace_back([shared = shared_.get()] { shared->worker(); });
    }
}

ImageStore::~ImageStore() {
    {
        std::lock_guard lock(shared_->mutex);
        // Set under the mutex so that a worker cannot test the predicate, miss the change and then
        // sleep through notify_all.
        shared_->stopping = true;
        shared_->queue.clear();
    }
    shared_->work.notify_all();
    // Loads in flight finish their loader call first; the chat's loader reads only local data.
    for (auto& t : shared_->threads) t.join();
}

// Returns the present state at once and leaves loading to the workers. Repeated calls for a
// pending address only refresh last_used, since just the call that creates the entry queues it.
ImageLookup ImageStore::get(const std::string& address) {
    auto now = shared_->options.clock();
    std::lock_guard lock(shared_->mutex);
    // Limits the walk over all entries to about once a second, however many pictures are asked for
    // per frame.
    if (now - shared_->last_sweep > std::chrono::seconds(1)) shared_->sweep_locked(now);
    auto [it, inserted] = shared_->entries.try_emplace(address);
    it->second.last_used = now;
    if (inserted) {
        shared_->queue.push_back(address);
        shared_->work.notify_one();
    }
    return it->second.lookup;
}

bool ImageStore::is_idle() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->idle_locked();
}

// Returns true once no load is queued or running, false if the limit passes first.
bool ImageStore::block_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, limit, [&] { return shared_->idle_locked(); });
}

void ImageStore::free_unused() {
    free_unused(shared_->options.clock());
}

void ImageStore::free_unused(SteadyClock::time_point now) {
    std::lock_guard lock(shared_->mutex);
    shared_->sweep_locked(now);
}

// Counts pending and failed entries as well as decoded pictures.
std::size_t ImageStore::size() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->entries.size();
}

std::size_t ImageStore::bytes() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->held_bytes;
}

void ImageStore::retry_missing() {
    std::lock_guard lock(shared_->mutex);
    bool queued = false;
    for (auto& [address, entry] : shared_->entries) {
        if (!entry.missing) continue;
        // Pending again: the card shows its placeholder until the new answer.
        entry.missing = false;
        entry.lookup = {};
        shared_->queue.push_back(address);
        queued = true;
    }
    if (queued) shared_->work.notify_all();
}

// Fills rect completely, keeping the picture's proportions and cropping the overhang equally on
// both sides. A 400x200 picture in a 100x100 rect gets scale max(0.25, 0.5) = 0.5, so the source
// is 200x200, from x 100 to 300.
void paint_image_cover(surface::Scene& scene, const Affine& transform, const Rect& rect,
                       const surface::ImageHandle& image, double radius) {
    if (!image || image->width <= 0 || image->height <= 0 || rect.is_empty()) return;
    double iw = image->width, ih = image->height;
    double scale = std::max(rect.width() / iw, rect.height() / ih);
    double sw = rect.width() / scale, sh = rect.height() / scale;
    Rect source{(iw - sw) / 2, (ih - sh) / 2, (iw + sw) / 2, (ih + sh) / 2};
    scene.draw_image(transform, rect, image, source, radius);
}

}  // namespace pelk_ui::image_store
