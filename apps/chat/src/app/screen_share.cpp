// Screen-capture requests. The runtime offers no screen-capture service yet, so no request is
// ever made or pending; a handed-over call that asks for a share is then ended (see sync).

#include "app/chat_app.hpp"

namespace app {

bool ChatApp::request_screen_share(std::optional<std::string> target) {
    (void)target;
    return false;
}

void ChatApp::poll_screen_share() {}

}  // namespace app
