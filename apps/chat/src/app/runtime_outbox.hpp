#pragma once
// The chat's side of the runtime's continuity service: the messages it queues for the runtime
// and the offer of a call the runtime may hand over.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/chat_call_continuation.hpp"

namespace app {

namespace continuity {
struct Announce {
    std::string ns;  // "pelk.chat"
    std::string channel_id;
    std::string workspace_id;
    pelk_ui::realtime_continuity::RealtimeMediaFacets media;
    pelk_ui::realtime_continuity::RealtimeControlIntent controls;
    bool operator==(const Announce&) const = default;
};
struct OfferReply {
    std::string target;
    std::vector<std::string> list;  // the runtime's query list, passed back unchanged
    bool operator==(const OfferReply&) const = default;
};
struct Confirm { std::string target; bool operator==(const Confirm&) const = default; };
struct End { std::string target; bool operator==(const End&) const = default; };
}  // namespace continuity

using ContinuityMessage = std::variant<continuity::Announce, continuity::OfferReply, continuity::Confirm,
                                       continuity::End>;

struct RuntimeRequest {
    std::string application_id;  // "so.pelk.chat"
    ContinuityMessage message;
    std::uint64_t sequence = 0;
    bool operator==(const RuntimeRequest&) const = default;
};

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

    // Implemented with the continuity hooks (app/continuity.cpp).
    RuntimeRequest new_request(ContinuityMessage message);
    bool operator==(const RuntimeOutbox&) const = default;
};

}  // namespace app
