// Every document change the app object makes runs as a "chat.action" through its action host.

#include "actions/action_context.hpp"
#include "actions/chat_doc_action.hpp"
#include "app/chat_app.hpp"
#include "model/chat_action.hpp"

namespace app {

void ChatApp::dispatch_action(crdt::Document& doc, const model::ChatAction& action) {
    // A failure is logged by the host as "action dispatch failed"; callers carry on.
    (void)dispatch_action_from(doc, action, {});
}

pelk_actions::Result<void> ChatApp::dispatch_action_from(crdt::Document& doc,
                                                         const model::ChatAction& action,
                                                         std::string_view origin) {
    auto context = actions::action_context(action);
    if (!origin.empty()) context.origin = std::string(origin);
    actions::ChatDocAction typed(action);
    return action_host.dispatch_with_context(doc, model::CHAT_ACTION_KIND, typed,
                                             std::move(context));
}

}  // namespace app
