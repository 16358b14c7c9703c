// The continuity state the per-frame sync needs: queueing a request for the runtime and
// ending a handed-over call.

#include <limits>

#include "app/chat_app.hpp"

namespace app {

RuntimeRequest RuntimeOutbox::new_request(ContinuityMessage message) {
    if (request_counter < std::numeric_limits<std::uint64_t>::max()) ++request_counter;
    return {"so.pelk.chat", std::move(message), request_counter};
}

void ChatApp::end_call_continuation(const std::string& target) {
    call_state.leave();
    runtime_outbox.queue.push_back(runtime_outbox.new_request(pelk_ui::continuity::End{target}));
    runtime_outbox.offer.reset();
}

}  // namespace app
