#pragma once
// The bounded queue between the receive side (the endpoint's I/O thread) and drain (the UI
// thread). Bounded in frames and in payload bytes, so that no stranger can grow it.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "media/media_frame.hpp"

namespace media {

class IncomingQueue {
  public:
    static constexpr size_t FRAME_LIMIT = 128;
    static constexpr size_t BYTE_LIMIT = 32 * 1024 * 1024;

    enum class Offer { Accepted, Full, Closed };

    explicit IncomingQueue(size_t frame_limit = FRAME_LIMIT, size_t byte_limit = BYTE_LIMIT)
        : frame_limit_(frame_limit), byte_limit_(byte_limit) {}

    // Never waits: a full queue drops the frame.
    Offer offer(ReceivedFrame frame);
    // Takes at most `max` frames; when some stay behind, wakes the loop again for them.
    std::vector<ReceivedFrame> take(size_t max);
    // Calls `wake` (thread safe; on the receiving thread) when a frame arrives and no wake is
    // pending yet: one wake per batch that the UI thread takes, however many packets it holds.
    void wake_on_frame(std::function<void()> wake);
    void close();
    size_t size() const;

    // The endpoints (keys) of the current call's other members: frames from any other
    // connection are dropped as they are received, before they take a place in the queue.
    // Until the transport first learns the members every endpoint is admitted.
    void admit_only(std::set<std::string> endpoint_ids);
    bool admits(const std::string& endpoint_id) const;

  private:
    mutable std::mutex mu_;
    size_t frame_limit_;
    size_t byte_limit_;
    std::deque<ReceivedFrame> frames_;
    size_t bytes_ = 0;
    bool closed_ = false;
    std::function<void()> wake_;
    bool wake_pending_ = false;  // woken for frames the UI thread has not taken yet
    std::optional<std::set<std::string>> admitted_;
};

}  // namespace media
