/*
 * Puts a chat app in the headless host and copies what it has read into a value that compares with
 * ==. A test drives frames through Host and reaches the app, document or host by reference. Two
 * lists_of snapshots, one before and one after a step, show whether that step changed any copied
 * list.
 */
#pragma once
// A chat app object in the headless host, and the lists it read, for comparisons.

#include <memory>
#include <tuple>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "pelk_ui/testing.hpp"

namespace app_test {

// The app object of a normal start, without the machine's identity, network or socket.
inline std::unique_ptr<app::ChatApp> normal_app() {
    return chat_test::normal_app({"u_tester", "Tess Tester", "TT", 3});
}

class Host {
  public:
    explicit Host(std::unique_ptr<app::ChatApp> chat, pelk_ui::testing::HostOptions options = {})
        : chat_(chat.get()), host_(std::move(chat), std::move(options)) {}
    app::ChatApp& chat() { return *chat_; }
    crdt::Document& doc() { return host_.doc(); }
    pelk_ui::testing::TestHost& host() { return host_; }
    base::Result<void> frame() { return host_.frame(); }

  private:
    // Not owning. It must stay declared above host_: members initialise in this order, and
    // chat.get() has to run before the pointer is moved away.
    app::ChatApp* chat_;
    pelk_ui::testing::TestHost host_;
};

struct Lists {
    std::vector<doc::Workspace> workspaces;
    std::vector<doc::Channel> channels;
    std::vector<doc::Category> categories;
    std::vector<doc::Person> people;
    std::vector<doc::Message> messages;
    std::vector<doc::Message> all_messages;
    std::vector<doc::Person> users;
    std::map<std::string, std::vector<doc::VoiceMember>> voice_members;
    std::string channel_draft;
    std::string thread_draft;
    std::string current_channel;
    std::string context_workspace;
    bool operator==(const Lists&) const = default;
};

inline Lists lists_of(const app::ChatApp& chat) {
    // Filled by position, so the order must match the fields: swapping messages with all_messages,
    // or people with users, would still compile.
    return {chat.workspaces,      chat.channels,
            chat.categories,      chat.people,
            chat.messages,        chat.all_messages(),
            chat.users,           {chat.voice_members.begin(), chat.voice_members.end()},
            chat.channel_draft,   chat.thread_draft,
            chat.current_channel, chat.context_workspace};
}

}  // namespace app_test
