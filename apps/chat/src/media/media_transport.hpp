#pragma once
// How the app object talks to the network for calls. Every operation runs on the UI thread
// and never waits on the network.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/media_frame.hpp"

namespace media {

inline constexpr size_t DRAIN_LIMIT = 64;

// Which kinds this app publishes and whose it subscribed to. Bookkeeping only: nothing in
// sending or receiving consults it.
struct MediaBookkeeping {
    std::vector<MediaKind> published;
    std::vector<std::pair<std::string, MediaKind>> subscriptions;

    void publish(MediaKind kind);
    void unpublish(MediaKind kind);
    void subscribe(const std::string& user_id, MediaKind kind);
    bool operator==(const MediaBookkeeping&) const = default;
};

class MediaTransport {
  public:
    virtual ~MediaTransport() = default;

    virtual bool is_networked() const = 0;
    // The ticket other members use to reach this app.
    virtual std::optional<std::string> local_ticket() const = 0;
    // Starts reaching the member behind a ticket; true while that peer is (being) connected.
    virtual bool connect(const std::string& ticket) = 0;
    virtual void publish(MediaKind kind) = 0;
    virtual void unpublish(MediaKind kind) = 0;
    virtual void subscribe(const std::string& user_id, MediaKind kind) = 0;
    // Takes the frame over; true when at least one peer queue accepted it.
    virtual bool send(MediaFrame frame) = 0;
    // Up to min(max, 64) received frames, oldest first.
    virtual std::vector<ReceivedFrame> drain(size_t max = DRAIN_LIMIT) = 0;
    // Keeps only the peers whose tickets are listed (the other members of the current call)
    // and closes the rest; an empty list, on leaving a call, closes every peer. Received
    // frames are then taken only from the endpoints these tickets name.
    virtual void retain_peers(const std::vector<std::string>& tickets) = 0;

    virtual const MediaBookkeeping& bookkeeping() const = 0;
};

}  // namespace media
