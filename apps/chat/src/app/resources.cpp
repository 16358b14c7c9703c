// The resource tree for the runtime; the interface's default answers until it is built.

#include "app/chat_app.hpp"

namespace app {

std::vector<pelk_actions::resource::Resource> ChatApp::action_resources(crdt::Document& doc) {
    (void)doc;
    return {};
}
std::optional<pelk_actions::resource::Resource> ChatApp::action_resource(crdt::Document& doc,
                                                                         std::string_view address) {
    (void)doc, (void)address;
    return std::nullopt;
}

}  // namespace app
