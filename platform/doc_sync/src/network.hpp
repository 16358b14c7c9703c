#pragma once
// The network thread's side: connections become sessions, bytes become frames, and both are
// queued (bounded) for the service's turn.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "doc_sync/service.hpp"
#include "wire.hpp"

namespace doc_sync {

struct Event {
    enum class Kind { Opened, Frame, Ended } kind = Kind::Frame;
    std::uint64_t session = 0;
    wire::Key remote{};
    std::shared_ptr<p2p::OutgoingStream> reply;  // Opened by a peer
    wire::Bytes frame;
};

struct Inbox {
    std::mutex mu;
    std::deque<Event> events;
    std::size_t bytes = 0;
    std::set<wire::Key> paired;  // who may send large frames from the start
    std::size_t strangers = 0;   // connections of unpaired keys now open
    std::function<void()> wake;
    std::atomic<std::uint64_t> next_session{1};

    // A flood from one peer cannot grow this without bound: past the limit its connection ends.
    static constexpr std::size_t kMaxBytes = 96 * 1024 * 1024;
    static constexpr std::size_t kMaxStrangers = 4;

    bool push(Event e);
};

// Cuts one connection's stream into frames.
class FrameReceiver : public p2p::StreamReceiver {
  public:
    FrameReceiver(std::shared_ptr<Inbox> inbox, std::uint64_t session,
                  std::shared_ptr<std::atomic<std::size_t>> limit, bool stranger)
        : inbox_(std::move(inbox)),
          session_(session),
          limit_(std::move(limit)),
          reader_(*limit_),
          stranger_(stranger) {}
    ~FrameReceiver() override;
    bool on_data(std::span<const uint8_t> bytes) override;
    void on_end(bool clean) override;

  private:
    std::shared_ptr<Inbox> inbox_;
    std::uint64_t session_;
    std::shared_ptr<std::atomic<std::size_t>> limit_;
    wire::FrameReader reader_;
    bool stranger_;
    bool ended_ = false;
};

class SyncHandler : public p2p::DuplexHandler {
  public:
    explicit SyncHandler(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
    std::string debug_text() const override { return "DocSync"; }
    std::unique_ptr<p2p::StreamReceiver> accept_duplex(
        const p2p::EndpointId& remote, std::shared_ptr<p2p::OutgoingStream> reply) override;
    // The limit each accepted session reads under, by session (the turn raises it after a join).
    std::shared_ptr<std::atomic<std::size_t>> limit_of(std::uint64_t session);

  private:
    std::shared_ptr<Inbox> inbox_;
    std::mutex mu_;
    std::map<std::uint64_t, std::weak_ptr<std::atomic<std::size_t>>> limits_;
};

}  // namespace doc_sync
