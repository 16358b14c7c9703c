#pragma once
// The chat's side of the runtime's continuity service: the requests it queues for the runtime
// and the offer of a call the runtime may hand over.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/chat_call_continuation.hpp"
#include "pelk_ui/continuity.hpp"

namespace app {

using pelk_ui::continuity::ContinuityMessage;
using pelk_ui::continuity::RuntimeRequest;

struct ContinuityOffer {
    std::string target;
    model::ChatCallContinuation continuation;
    bool operator==(const ContinuityOffer&) const = default;
};

struct RuntimeOutbox {
    std::vector<RuntimeRequest> queue;
    std::optional<std::string> announced_target;
    std::optional<ContinuityOffer> offer;
    std::uint64_t request_counter = 0;

    // The next request of "so.pelk.chat", numbered 1, 2, 3, ... (held at the largest value).
    RuntimeRequest new_request(ContinuityMessage message);
    bool operator==(const RuntimeOutbox&) const = default;
};

// The announcement of a call under the namespace "pelk.chat", with the continuation's eight
// flags; the caller adds the label.
ContinuityMessage continuity_announcement(const model::ChatCallContinuation& continuation);

}  // namespace app
