#pragma once
// A chat in the headless host on the starter workspace ("ws_home": text "c_general", voice
// "c_lounge"), with the local user "u_me" and a few people and messages of its own.

#include <memory>

#include "../support/chat_app_fixture.hpp"
#include "app/chat_app.hpp"
#include "doc/access.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"
#include "pelk_ui/testing.hpp"

namespace commands_test {

using chat_test::starter_app;

class Chat : public chat_test::HostedChat {
  public:
    Chat() : HostedChat(starter_app()) { frame(); }

    // Writes straight into the document, as another member would, then runs a frame.
    void put_person(const std::string& id, const std::string& name) {
        doc::put_person(doc(), id, name, name.substr(0, 1), 1, doc::PresenceStatus::Online);
        doc().commit();
        frame();
    }
    void put_message(const std::string& id, const std::string& author, const std::string& text,
                     std::optional<std::string> parent = std::nullopt,
                     const std::string& channel = "c_general") {
        doc::NewMessage message;
        message.author = author;
        message.text = text;
        message.parent = std::move(parent);
        message.ts = 1782477000;
        doc::insert_message(doc(), channel, id, message);
        doc().commit();
        frame();
    }
    std::optional<doc::Message> message(const std::string& id,
                                        const std::string& channel = "c_general") {
        return doc::read_message(doc(), channel, id);
    }
    std::vector<doc::Message> messages(const std::string& channel = "c_general") {
        return doc::read_messages(doc(), channel);
    }
};

}  // namespace commands_test
