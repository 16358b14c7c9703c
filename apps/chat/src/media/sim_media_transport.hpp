/*
 * Stands in for a networked transport inside one process: send puts valid frames on a bounded
 * queue and drain takes them off, oldest first. Publishing and subscribing are only recorded in
 * the bookkeeping and do not filter what passes through.
 */
#pragma once
// The loopback transport: frames sent come back from drain; nothing touches the network.

#include <deque>
#include <memory>

#include "media/media_transport.hpp"

namespace media {

inline constexpr const char* SIM_TICKET = "sim://local";

class SimMediaTransport : public MediaTransport {
  public:
    static constexpr size_t QUEUE_LIMIT = 128;

    static std::unique_ptr<MediaTransport> new_boxed();

    bool is_networked() const override { return false; }
    std::optional<std::string> local_ticket() const override { return SIM_TICKET; }
    // Any ticket is accepted because there is no connection to open, and retain_peers likewise has
    // nothing to drop.
    bool connect(const std::string&) override { return true; }
    void publish(MediaKind kind) override { book_.publish(kind); }
    void unpublish(MediaKind kind) override { book_.unpublish(kind); }
    void subscribe(const std::string& user_id, MediaKind kind) override {
        book_.subscribe(user_id, kind);
    }
    bool send(MediaFrame frame) override;
    std::vector<ReceivedFrame> drain(size_t max = DRAIN_LIMIT) override;
    void retain_peers(const std::vector<std::string>&) override {}
    const MediaBookkeeping& bookkeeping() const override { return book_; }

  private:
    MediaBookkeeping book_;
    std::deque<MediaFrame> queue_;
};

}  // namespace media
