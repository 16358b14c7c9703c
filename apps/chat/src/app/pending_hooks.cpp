// Widget and hook operations whose behaviour lands with later files keep the interface's
// default answers here until then; each moves to the file named beside it.

#include "app/chat_app.hpp"

namespace app {

// app/accessibility.cpp
std::optional<pelk_ui::a11y::AccessNode> ChatApp::accessibility() const { return std::nullopt; }
std::optional<pelk_ui::Rect> ChatApp::synthetic_accessibility_rect(std::span<const std::uint32_t> path) const {
    (void)path;
    return std::nullopt;
}
bool ChatApp::focus_synthetic_accessibility(std::span<const std::uint32_t> path) {
    (void)path;
    return false;
}
bool ChatApp::perform_semantic_action(std::string_view control_id, const pelk_ui::a11y::SemanticAction& action,
                                      crdt::Document& doc) {
    (void)control_id, (void)action, (void)doc;
    return false;
}

// app/resources.cpp
std::vector<pelk_actions::resource::Resource> ChatApp::action_resources(crdt::Document& doc) {
    (void)doc;
    return {};
}
std::optional<pelk_actions::resource::Resource> ChatApp::action_resource(crdt::Document& doc,
                                                                         std::string_view address) {
    (void)doc, (void)address;
    return std::nullopt;
}

// app/operations.cpp
pelk_ui::widget::OperationOutcome ChatApp::execute_operation(pelk_actions::resource::OperationKind kind,
                                                             const pelk_actions::EncodedAction& operation,
                                                             crdt::Document& doc) {
    (void)kind, (void)operation, (void)doc;
    return pelk_ui::widget::OperationOutcome::not_ours();
}

// app/continuity.cpp
std::optional<pelk_ui::widget::ContinuationPayload> ChatApp::export_continuation() const { return std::nullopt; }
bool ChatApp::import_continuation(const pelk_ui::widget::ContinuationPayload& payload, crdt::Document& doc) {
    (void)payload, (void)doc;
    return false;
}

std::vector<RuntimeRequest> ChatApp::drain_outgoing() { return std::exchange(runtime_outbox.queue, {}); }
void ChatApp::handle_incoming(const pelk_ui::continuity::RuntimeMessage& message) { (void)message; }

// app/floating_call.cpp
std::optional<pelk_ui::widget::SurfaceRequest> ChatApp::take_surface_request() {
    return std::exchange(surface_request, std::nullopt);
}
void ChatApp::draw_surface(pelk_ui::widget::PaintContext& context) { (void)context; }
std::vector<pelk_ui::widget::SurfaceEntry> ChatApp::surfaces() const { return {}; }
std::optional<std::string> ChatApp::surface_id() const { return std::nullopt; }
void ChatApp::handle_surface_message(const pelk_ui::widget::SurfaceMessage& message) { (void)message; }

}  // namespace app
