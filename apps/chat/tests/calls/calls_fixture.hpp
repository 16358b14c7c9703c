#pragma once
// A chat in the headless host on the starter workspace (voice channel "c_lounge") with the
// local user "u_me", and a transport that records what the app hands it.

#include <chrono>
#include <memory>
#include <thread>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"
#include "media/incoming_queue.hpp"
#include "media/media_transport.hpp"
#include "pelk_ui/testing.hpp"

namespace calls_test {

// Everything sent is kept; what tests put into `incoming` comes out of drain, and so does what
// a receiving thread offers `queue` when a test sets one.
class RecordingTransport : public media::MediaTransport {
  public:
    std::optional<std::string> ticket = std::string("sim://local");
    std::vector<std::string> connects;
    std::vector<std::pair<std::string, media::MediaKind>> subscribes;
    std::vector<std::vector<std::string>> retained;
    std::vector<media::MediaFrame> sent;
    std::vector<media::ReceivedFrame> incoming;
    std::shared_ptr<media::IncomingQueue> queue;

    bool is_networked() const override { return false; }
    std::optional<std::string> local_ticket() const override { return ticket; }
    bool connect(const std::string& t) override {
        connects.push_back(t);
        return false;
    }
    void publish(media::MediaKind kind) override { book_.publish(kind); }
    void unpublish(media::MediaKind kind) override { book_.unpublish(kind); }
    void subscribe(const std::string& user, media::MediaKind kind) override {
        subscribes.emplace_back(user, kind);
        book_.subscribe(user, kind);
    }
    bool send(media::MediaFrame frame) override {
        sent.push_back(std::move(frame));
        return true;
    }
    std::vector<media::ReceivedFrame> drain(size_t max) override {
        if (queue) return queue->take(std::min(max, media::DRAIN_LIMIT));
        size_t n = std::min({max, media::DRAIN_LIMIT, incoming.size()});
        std::vector<media::ReceivedFrame> out(incoming.begin(),
                                              incoming.begin() + static_cast<long>(n));
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<long>(n));
        return out;
    }
    void retain_peers(const std::vector<std::string>& tickets) override {
        retained.push_back(tickets);
    }
    const media::MediaBookkeeping& bookkeeping() const override { return book_; }

  private:
    media::MediaBookkeeping book_;
};

using chat_test::starter_app;

class Chat : public chat_test::HostedChat {
  public:
    // `recording`: replace the loopback transport with a RecordingTransport.
    explicit Chat(bool recording = false) : HostedChat(starter_app()) {
        if (recording) {
            auto t = std::make_unique<RecordingTransport>();
            transport_ = t.get();
            chat_->media_transport = std::move(t);
        }
        frame();
    }
    RecordingTransport& transport() { return *transport_; }

    // Another member in the call, as their app would have written it.
    void put_member(const std::string& user, const std::optional<std::string>& ticket,
                    const std::string& channel = "c_lounge") {
        doc::join_call(doc(), channel, user);
        if (ticket) doc::set_call_ticket(doc(), channel, user, *ticket);
        doc().commit();
    }
    std::optional<doc::VoiceMember> member(const std::string& user,
                                           const std::string& channel = "c_lounge") {
        for (auto& m : doc::read_voice_members(doc(), channel)) {
            if (m.user == user) return m;
        }
        return std::nullopt;
    }

    // Runs frames until `done` holds, at most `limit` of them ~10 ms apart.
    template <class F>
    bool frames_until(F done, int limit = 300) {
        for (int i = 0; i < limit; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

  private:
    RecordingTransport* transport_ = nullptr;
};

}  // namespace calls_test
