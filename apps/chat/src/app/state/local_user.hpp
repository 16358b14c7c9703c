#pragma once
// The app object's LocalUser record (ChatApp.local): the fields, who sets them and when.

#include <string>
#include <unordered_map>
#include <vector>

#include "doc/identity.hpp"
#include "pelk_ui/permissions.hpp"
#include "pelk_ui/presence.hpp"

namespace app {

// Who the local user is and what the runtime tells about people and rights. The identity is
// set at construction; the permissions and presence by each paint (ChatApp::paint).
struct LocalUser {
    pelk_ui::permissions::PermissionContext permissions =
        pelk_ui::permissions::PermissionContext::permissive();
    doc::LocalIdentity identity = doc::default_local_person();
    std::vector<std::string> former_self_ids;
    std::unordered_map<std::string, std::string> presence_names;
    std::unordered_map<std::string, pelk_ui::presence::Rgb> presence_colors;
};

}  // namespace app
