#pragma once
// A chat on the starter workspace (voice channel "c_lounge", named "Lounge") with the local
// user "u_me" in the headless host, whose loopback transport gives the ticket it is made with;
// and a state directory of its own for the runtime's continuity service.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "doc/ids.hpp"
#include "media/sim_media_transport.hpp"
#include "model/chat_call_continuation.hpp"
#include "pelk_ui/testing.hpp"

namespace continuity_test {

namespace cont = pelk_ui::continuity;

// The loopback transport under another ticket, as a new endpoint after a restart has one.
class TicketTransport : public media::SimMediaTransport {
  public:
    explicit TicketTransport(std::string ticket) : ticket_(std::move(ticket)) {}
    std::optional<std::string> local_ticket() const override { return ticket_; }

  private:
    std::string ticket_;
};

inline std::unique_ptr<app::ChatApp> starter_app(const std::string& ticket) {
    auto chat = chat_test::starter_app();
    chat->media_transport = std::make_unique<TicketTransport>(ticket);
    return chat;
}

class Chat : public chat_test::HostedChat {
  public:
    explicit Chat(pelk_ui::testing::HostOptions options = {},
                  const std::string& ticket = "sim://local")
        : HostedChat(starter_app(ticket), std::move(options)) {}
    void deliver(const cont::RuntimeMessage& message) { ASSERT_TRUE(host_.deliver(message)); }
    const std::vector<cont::RuntimeRequest>& requests() { return host_.runtime_requests(); }
    int announcements() {
        int n = 0;
        for (const auto& r : requests()) n += std::holds_alternative<cont::Announce>(r.message);
        return n;
    }
};

struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("continuity_" + doc::new_uuid_simple());
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The runtime's offer of a call, as the chat would have announced it.
inline cont::Offer offer_of(const std::string& target, const model::ChatCallContinuation& c) {
    return {target,
            "pelk.chat",
            c.channel_id,
            c.workspace_id,
            {c.media.microphone, c.media.camera, c.media.screen_share, c.media.share_audio,
             c.controls.microphone_muted, c.controls.camera_muted, c.controls.screen_share_paused,
             c.controls.share_audio_muted}};
}

}  // namespace continuity_test
