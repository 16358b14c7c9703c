#pragma once
// The app object's DocumentLists record (ChatApp.lists): the fields, who sets them and when.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/records.hpp"

namespace app {

struct MessageIndex;

// The lists read from the workspace document. Set only by sync's read of the document
// (ChatApp::read_lists); read by the painters, the lookups and the commands. Tests paint a
// state by assigning them.
struct DocumentLists {
    std::vector<doc::Workspace> workspaces;
    std::vector<doc::Channel> channels;
    std::vector<doc::Category> categories;
    std::vector<doc::Person> people;
    // The open channel's, lent out of the message cache.
    std::vector<doc::Message> messages;
    std::vector<doc::Person> users;
    std::unordered_map<std::string, std::vector<doc::VoiceMember>> voice_members;
    // The messages' ids by place, built by the lookups on demand and kept until the lists are
    // read again (app/state/app_view.cpp).
    mutable std::shared_ptr<MessageIndex> message_index;
};

}  // namespace app
