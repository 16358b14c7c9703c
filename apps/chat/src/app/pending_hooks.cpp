// Widget and hook operations whose behaviour lands with later files keep the interface's
// default answers here until then; each moves to the file named beside it.

#include "app/chat_app.hpp"

namespace app {

// app/continuity.cpp
std::optional<pelk_ui::widget::ContinuationPayload> ChatApp::export_continuation() const { return std::nullopt; }
bool ChatApp::import_continuation(const pelk_ui::widget::ContinuationPayload& payload, crdt::Document& doc) {
    (void)payload, (void)doc;
    return false;
}

std::vector<RuntimeRequest> ChatApp::drain_outgoing() { return std::exchange(runtime_outbox.queue, {}); }
void ChatApp::handle_incoming(const pelk_ui::continuity::RuntimeMessage& message) { (void)message; }

}  // namespace app
