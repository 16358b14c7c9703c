// Widget and hook operations whose behaviour lands with later files keep the interface's
// default answers here until then; each moves to the file named beside it.

#include "app/chat_app.hpp"

namespace app {

// app/floating_call.cpp
std::optional<pelk_ui::widget::SurfaceRequest> ChatApp::take_surface_request() {
    return std::exchange(surface_request, std::nullopt);
}
void ChatApp::draw_surface(pelk_ui::widget::PaintContext& context) { (void)context; }
std::vector<pelk_ui::widget::SurfaceEntry> ChatApp::surfaces() const { return {}; }
std::optional<std::string> ChatApp::surface_id() const { return std::nullopt; }
void ChatApp::handle_surface_message(const pelk_ui::widget::SurfaceMessage& message) { (void)message; }

}  // namespace app
