// Running "chat.operation"; the interface's default answer until it is built.

#include "app/chat_app.hpp"

namespace app {

pelk_ui::widget::OperationOutcome ChatApp::execute_operation(pelk_actions::resource::OperationKind kind,
                                                             const pelk_actions::EncodedAction& operation,
                                                             crdt::Document& doc) {
    (void)kind, (void)operation, (void)doc;
    return pelk_ui::widget::OperationOutcome::not_ours();
}

}  // namespace app
