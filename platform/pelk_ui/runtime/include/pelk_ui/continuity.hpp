#pragma once
// Messages between a widget and the runtime's continuity service, which carries a realtime call
// between places: what the widget queues for the runtime and what the runtime delivers.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pelk_ui::continuity {

// The media a call uses and which of them are muted or paused.
struct CallFlags {
    bool microphone = false;
    bool camera = false;
    bool screen_share = false;
    bool share_audio = false;
    bool microphone_muted = false;
    bool camera_muted = false;
    bool screen_share_paused = false;
    bool share_audio_muted = false;
    bool operator==(const CallFlags&) const = default;
};

// Widget to runtime.
struct Announce {
    std::string name_space;  // "pelk.chat"
    std::string channel_id;
    std::string workspace_id;
    CallFlags flags;
    // What the user calls the call's place (a channel's name), for the runtime's own prompts;
    // empty when the widget has none.
    std::string label;
    bool operator==(const Announce&) const = default;
};
struct OfferReply {
    std::string target;
    std::vector<std::string> items;  // the query's list, unchanged
    bool operator==(const OfferReply&) const = default;
};
struct Confirm {
    std::string target;
    bool operator==(const Confirm&) const = default;
};
struct End {
    std::string target;
    bool operator==(const End&) const = default;
};
using ContinuityMessage = std::variant<Announce, OfferReply, Confirm, End>;

struct RuntimeRequest {
    std::string application_id;
    ContinuityMessage message;
    std::uint64_t sequence = 0;
    bool operator==(const RuntimeRequest&) const = default;
};

// Runtime to widget: the service's state changes...
struct ContinuityStatus {
    enum class Kind : std::uint8_t {
        Reset,          // the call may be announced again
        Announced,      // known under `target`
        OfferAccepted,  // the offered call is to be taken up
        Pending,
        Busy,
        Unavailable,  // the service went away
    };
    Kind kind = Kind::Reset;
    std::optional<std::string> target;
    bool operator==(const ContinuityStatus&) const = default;
};

// ...and its events.
struct Offer {
    std::string target;
    std::string name_space;
    std::string channel_id;
    std::optional<std::string> workspace_id;
    CallFlags flags;
    bool operator==(const Offer&) const = default;
};
struct OfferQuery {
    std::string target;
    std::vector<std::string> items;
    bool operator==(const OfferQuery&) const = default;
};
struct Leave {
    std::string target;
    bool operator==(const Leave&) const = default;
};
struct WithdrawOffer {
    std::string target;
    bool operator==(const WithdrawOffer&) const = default;
};
struct Unannounce {
    std::string target;
    bool operator==(const Unannounce&) const = default;
};
using ContinuityEvent = std::variant<Offer, OfferQuery, Leave, WithdrawOffer, Unannounce>;

using RuntimeMessage = std::variant<ContinuityStatus, ContinuityEvent>;

}  // namespace pelk_ui::continuity
