// The accessibility tree and semantic actions; the interface's default answers until they are built.

#include "app/chat_app.hpp"

namespace app {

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

}  // namespace app
