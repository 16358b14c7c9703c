// The chat's side of the runtime's continuity service: the continuation built from the call
// state, its export and import, the queue of requests for the runtime and every runtime message
// the chat acts on.

#include <algorithm>
#include <limits>

#include "actions/chat_action_builders.hpp"
#include "app/chat_app.hpp"
#include "base/overloaded.hpp"
#include "doc/readers.hpp"

namespace app {
namespace {

namespace continuity = pelk_ui::continuity;

// Written into each announcement and compared with each incoming offer, so both directions depend
// on this one string.
constexpr const char* kNamespace = "pelk.chat";
// Format tag of the exported bytes: import_continuation refuses any other kind before it tries to
// parse the bytes as JSON.
constexpr std::uint32_t kPayloadKind = 1;

// The initializers are positional: four media flags, then four control flags. continuation_of
// assigns the same eight back in the same order; if the two drift apart, an offer no longer
// matches the continuation it stands for.
continuity::CallFlags flags_of(const model::ChatCallContinuation& c) {
    return {c.media.microphone,
            c.media.camera,
            c.media.screen_share,
            c.media.share_audio,
            c.controls.microphone_muted,
            c.controls.camera_muted,
            c.controls.screen_share_paused,
            c.controls.share_audio_muted};
}

model::ChatCallContinuation continuation_of(std::string workspace, std::string channel,
                                            const continuity::CallFlags& f) {
    model::ChatCallContinuation c;
    c.workspace_id = std::move(workspace);
    c.channel_id = std::move(channel);
    c.media = {f.microphone, f.camera, f.screen_share, f.share_audio};
    c.controls = {f.microphone_muted, f.camera_muted, f.screen_share_paused, f.share_audio_muted};
    return c;
}

bool is_voice_channel_of(const doc::Channel& channel, std::string_view id,
                         std::string_view workspace) {
    return channel.id == id && channel.workspace == workspace &&
           channel.kind == model::ChannelKind::Voice;
}

}  // namespace

RuntimeRequest RuntimeOutbox::new_request(ContinuityMessage message) {
    // The counter goes up before it is used, so from 0 the next request gets 1. At the maximum it
    // stays put instead of wrapping to 0, and later requests repeat that number.
    if (request_counter < std::numeric_limits<std::uint64_t>::max()) ++request_counter;
    return {"so.pelk.chat", std::move(message), request_counter};
}

ContinuityMessage continuity_announcement(const model::ChatCallContinuation& continuation) {
    return continuity::Announce{
        kNamespace, continuation.channel_id, continuation.workspace_id, flags_of(continuation), {}};
}

// Gives nothing outside a call, when the call's channel is not among the listed voice channels, or
// when the result fails is_valid(), so callers announce or export what they get without checking
// again.
std::optional<model::ChatCallContinuation> ChatApp::call_continuation() const {
    if (!call_state.in_call) return std::nullopt;
    auto channel = std::find_if(channels.begin(), channels.end(), [&](const doc::Channel& c) {
        return c.id == call_state.channel && c.kind == model::ChannelKind::Voice;
    });
    if (channel == channels.end()) return std::nullopt;
    model::ChatCallContinuation c;
    c.workspace_id = channel->workspace;
    c.channel_id = channel->id;
    // The order is microphone, camera, screen share, shared audio. An unmuted audio-only call
    // without sharing gives media {true, false, false, false} and controls {false, true, false,
    // true}: the camera counts as muted, and shared audio is always off and muted.
    c.media = {true, !call_state.audio_only, call_state.sharing, false};
    c.controls = {call_state.muted, call_state.audio_only, false, true};
    if (!c.is_valid()) return std::nullopt;
    return c;
}

std::optional<pelk_ui::widget::ContinuationPayload> ChatApp::export_continuation() const {
    auto continuation = call_continuation();
    if (!continuation) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(128);
    std::string json = model::encode_json(*continuation);
    bytes.assign(json.begin(), json.end());
    return pelk_ui::widget::ContinuationPayload{std::move(bytes), kPayloadKind};
}

// A refused payload leaves pending_continuation as it was. An accepted one is only parked there
// and joins nothing; handle_incoming later compares it with the runtime's offer.
bool ChatApp::import_continuation(const pelk_ui::widget::ContinuationPayload& payload,
                                  crdt::Document& doc) {
    if (payload.kind != kPayloadKind) return false;
    std::string_view json(reinterpret_cast<const char*>(payload.bytes.data()),
                          payload.bytes.size());
    auto decoded = model::decode_chat_call_continuation(json);
    if (!decoded.ok()) return false;
    model::ChatCallContinuation continuation = std::move(decoded).value();
    if (!continuation.is_valid()) return false;
    // Channels are read from the document passed in, not from the app's own list, so the check
    // does not depend on what that list holds at the moment.
    auto listed = doc::read_channels(doc);
    if (std::none_of(listed.begin(), listed.end(), [&](const doc::Channel& c) {
            return is_voice_channel_of(c, continuation.channel_id, continuation.workspace_id);
        })) {
        return false;
    }
    pending_continuation = std::move(continuation);
    return true;
}

std::vector<RuntimeRequest> ChatApp::drain_outgoing() {
    // announcement_sent holds back a second announcement until a status clears it; after that
    // announced_target does. The flag is set only when there is a continuation, so a drain outside
    // a call leaves the next one free to announce.
    if (!runtime_outbox.announced_target && !announcement_sent) {
        if (auto continuation = call_continuation()) {
            announcement_sent = true;
            auto message = continuity_announcement(*continuation);
            if (auto channel = find_channel(continuation->channel_id)) {
                std::get<continuity::Announce>(message).label = channel->name;
            }
            runtime_outbox.queue.push_back(runtime_outbox.new_request(std::move(message)));
        }
    }
    // The flag is cleared even when no Confirm goes out: without an offer, or in a call on another
    // channel, the confirmation is dropped and not retried on the next drain.
    if (std::exchange(confirmation_due, false)) {
        const auto& offer = runtime_outbox.offer;
        if (offer && call_state.in_call && call_state.channel == offer->continuation.channel_id) {
            runtime_outbox.queue.push_back(
                runtime_outbox.new_request(continuity::Confirm{offer->target}));
        }
    }
    // Leaves an empty queue behind, so each request is handed over once, in the order it was
    // queued.
    return std::exchange(runtime_outbox.queue, {});
}

void ChatApp::handle_incoming(const pelk_ui::continuity::RuntimeMessage& message) {
    // With no announced target this is false for every name, so the leave, withdraw and unannounce
    // events below then change nothing.
    auto is_announced = [&](const std::string& target) {
        return runtime_outbox.announced_target == target;
    };
    auto on_status = [&](const continuity::ContinuityStatus& status) {
        using Kind = continuity::ContinuityStatus::Kind;
        switch (status.kind) {
            case Kind::Reset:
            case Kind::Unavailable:
                announcement_sent = false;
                break;
            case Kind::Announced:
                announcement_sent = false;
                // From here the stored target, not the flag, keeps drain_outgoing from announcing
                // again.
                if (status.target) runtime_outbox.announced_target = *status.target;
                break;
            case Kind::OfferAccepted:
                offer_accepted = true;
                break;
            case Kind::Pending:
            case Kind::Busy:
                break;
        }
    };
    auto on_event = [&](const continuity::ContinuityEvent& event) {
        std::visit(
            base::Overloaded{
                [&](const continuity::Offer& offer) {
                    // The workspace is optional in an offer but needed for a continuation, so an
                    // offer without one is ignored and the previous offer stays.
                    if (offer.name_space != kNamespace || !offer.workspace_id) return;
                    auto c = continuation_of(*offer.workspace_id, offer.channel_id, offer.flags);
                    if (!c.is_valid()) return;
                    runtime_outbox.offer = ContinuityOffer{offer.target, std::move(c)};
                },
                [&](const continuity::OfferQuery& query) {
                    const auto& offer = runtime_outbox.offer;
                    if (!offer || offer->target != query.target || query.items.empty()) return;
                    // Only an offer equal to the imported continuation is answered; otherwise the
                    // query gets no reply at all.
                    if (!pending_continuation || offer->continuation != *pending_continuation)
                        return;
                    runtime_outbox.queue.push_back(runtime_outbox.new_request(
                        continuity::OfferReply{offer->target, query.items}));
                },
                [&](const continuity::Leave& leave) {
                    // Only notes the target; the call itself is not left here.
                    if (is_announced(leave.target)) remote_leave = leave.target;
                },
                [&](const continuity::WithdrawOffer& withdraw) {
                    if (is_announced(withdraw.target)) runtime_outbox.offer.reset();
                },
                [&](const continuity::Unannounce& unannounce) {
                    // With the target gone, the next drain during a call can announce it afresh.
                    if (is_announced(unannounce.target)) runtime_outbox.announced_target.reset();
                },
            },
            event);
    };
    std::visit(base::Overloaded{on_status, on_event}, message);
}

void ChatApp::end_call_continuation(const std::string& target) {
    // Taking up an offer joined the call in the document too: the next sync writes the leave.
    if (call_state.in_call) ended_call_channel = call_state.channel;
    // The channel is noted before this call, while call_state still describes the call being
    // ended.
    call_state.leave();
    runtime_outbox.queue.push_back(runtime_outbox.new_request(continuity::End{target}));
    runtime_outbox.offer.reset();
}

void ChatApp::leave_stale_calls(crdt::Document& doc) {
    if (call_state.in_call) return;
    // The listed membership carries the dead endpoint's ticket: the other members would show a
    // ghost and try to reach it every frame. Taking the call back up joins afresh.
    for (const auto& channel : doc::read_channels(doc)) {
        if (channel.kind != model::ChannelKind::Voice) continue;
        // Only voice channels that list this identity get a leave action, so a document without
        // leftover memberships is not changed.
        if (doc::read_voice_member(doc, channel.id, identity.id)) {
            dispatch_action(doc, actions::build::leave_call(channel.id, identity.id));
        }
    }
}

}  // namespace app
