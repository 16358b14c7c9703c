/*
 * Keeps a record of the call the widget is in, on disk when a file is given, and offers that call
 * back at the next start. The first after_frame() reads the record and puts the offer to the
 * widget; each after_frame() then handles the widget's requests and compares its current export
 * with the kept one. before_sync() passes the prompt's answer on to the widget. phase_ and stored_
 * tie these together: Offering while the question is open, Accepting after Join, Live while a call
 * is followed, Idle otherwise. keep() writes the record and forget() removes it, so leaving a
 * joined call through leave_on_exit() leaves nothing to offer.
 */
#include "pelk_ui/continuity_service.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "base/file_io.hpp"
#include "base/hex.hpp"
#include "pelk_ui/log.hpp"

namespace pelk_ui::continuity {
namespace {

using nlohmann::json;

// The prompt's two answers, as the query asks the widget whether it still offers the call.
const std::vector<std::string> kPromptItems = {"join", "dismiss"};

// The order must match the array in flag_fields(), since both are read with one index: 4 is
// "microphone_muted" here and &f.microphone_muted there. decode_stored_call() demands every name,
// so adding one makes records written before it count as damaged.
constexpr const char* kFlagNames[] = {"microphone",          "camera",           "screen_share",
                                      "share_audio",         "microphone_muted", "camera_muted",
                                      "screen_share_paused", "share_audio_muted"};

// Returns a pointer into the caller's flags, so one table serves both reading and writing. The
// index is not checked; it must stay below the length of kFlagNames.
bool* flag_fields(CallFlags& f, std::size_t i) {
    bool* fields[] = {&f.microphone,          &f.camera,           &f.screen_share,
                      &f.share_audio,         &f.microphone_muted, &f.camera_muted,
                      &f.screen_share_paused, &f.share_audio_muted};
    return fields[i];
}

// Reads what base::hex_lower writes: "1f" becomes 1 * 16 + 15 = 31. Upper-case digits, other
// characters and an odd length are refused, while empty text is a valid empty payload.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

// Eight random bytes give "call-" and 16 hex digits. Replies, confirmations and ends are matched
// to the stored call by this string.
std::string new_target() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::vector<std::uint8_t> bytes(8);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
    return "call-" + base::hex_lower(bytes);
}

void deliver(widget::Widget& root, const RuntimeMessage& message) {
    if (auto* hooks = root.as_runtime_message_hooks()) hooks->handle_incoming(message);
}

}  // namespace

std::string encode_stored_call(const StoredCall& call) {
    json flags = json::object();
    // A copy, because flag_fields() needs flags it may write to.
    CallFlags f = call.announcement.flags;
    for (std::size_t i = 0; i < std::size(kFlagNames); ++i)
        flags[kFlagNames[i]] = *flag_fields(f, i);
    json out = {
        {"application_id", call.application_id},
        {"target", call.target},
        {"namespace", call.announcement.name_space},
        {"workspace_id", call.announcement.workspace_id},
        {"channel_id", call.announcement.channel_id},
        {"label", call.announcement.label},
        {"flags", flags},
        {"payload_kind", call.payload.kind},
        {"payload", base::hex_lower(call.payload.bytes)},
    };
    // With the replace handler, invalid UTF-8 in a field such as the label turns into replacement
    // characters; the default handler would throw. The payload is hex, so its bytes come through
    // unchanged.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

// All or nothing: one missing or mistyped field refuses the whole record. Parsing runs with
// exceptions off, so malformed text comes back as a discarded value and ends in the same error
// path.
base::Result<StoredCall> decode_stored_call(std::string_view text) {
    json in = json::parse(text.begin(), text.end(), nullptr, false);
    if (in.is_discarded() || !in.is_object()) return base::error("not a JSON object");
    auto string_field = [&](const char* key) -> std::optional<std::string> {
        auto it = in.find(key);
        if (it == in.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    StoredCall call;
    struct Text {
        const char* key;
        std::string* into;
    };
    const Text texts[] = {
        {"application_id", &call.application_id},
        {"target", &call.target},
        {"namespace", &call.announcement.name_space},
        {"workspace_id", &call.announcement.workspace_id},
        {"channel_id", &call.announcement.channel_id},
        {"label", &call.announcement.label},
    };
    for (const Text& t : texts) {
        auto value = string_field(t.key);
        if (!value) return base::error(std::string("missing or mistyped \"") + t.key + "\"");
        *t.into = std::move(*value);
    }
    if (call.target.empty()) return base::error("empty target");
    auto flags = in.find("flags");
    if (flags == in.end() || !flags->is_object())
        return base::error("missing or mistyped \"flags\"");
    for (std::size_t i = 0; i < std::size(kFlagNames); ++i) {
        auto it = flags->find(kFlagNames[i]);
        if (it == flags->end() || !it->is_boolean())
            return base::error(std::string("missing flag ") + kFlagNames[i]);
        *flag_fields(call.announcement.flags, i) = it->get<bool>();
    }
    auto kind = in.find("payload_kind");
    // The type test has to come before the read: negative numbers and fractions fail it. The range
    // test stops a silent wrap, as 4294967296 would become 0 in 32 bits.
    if (kind == in.end() || !kind->is_number_unsigned() || kind->get<std::uint64_t>() > UINT32_MAX)
        return base::error("missing or mistyped \"payload_kind\"");
    call.payload.kind = kind->get<std::uint32_t>();
    auto payload = string_field("payload");
    // An absent payload and one that is not valid hex both end here without bytes, and share one
    // error.
    auto bytes = payload ? from_hex(*payload) : std::nullopt;
    if (!bytes) return base::error("missing or mistyped \"payload\"");
    call.payload.bytes = std::move(*bytes);
    return call;
}

std::filesystem::path stored_call_path(const std::filesystem::path& state_dir) {
    return state_dir / "continuity-call.json";
}

ContinuityService::ContinuityService(std::string application_id,
                                     std::optional<std::filesystem::path> file)
    : application_id_(std::move(application_id)), file_(std::move(file)) {}

// An answer counts only while an offer is open. Join keeps the record, because the widget has
// still to take the call up; Dismiss removes it.
void ContinuityService::before_sync(widget::Widget& root) {
    auto choice = prompt_->take_choice();
    if (!choice || !stored_ || phase_ != Phase::Offering) return;
    if (*choice == PromptChoice::Join) {
        deliver(root, ContinuityStatus{ContinuityStatus::Kind::OfferAccepted, std::nullopt});
        phase_ = Phase::Accepting;
    } else {
        // Delivered before forget(), which clears the stored target named in the message.
        deliver(root, ContinuityEvent{WithdrawOffer{stored_->target}});
        forget();
    }
}

std::vector<RuntimeRequest> ContinuityService::after_frame(widget::Widget& root,
                                                           crdt::Document& doc) {
    // Runs once, on the first frame, and before the requests are drained, so that the widget's
    // reply to the query can be among them.
    if (!std::exchange(started_, true)) offer_stored(root, doc);
    std::vector<RuntimeRequest> requests;
    if (auto* hooks = root.as_runtime_message_hooks()) requests = hooks->drain_outgoing();
    for (const auto& request : requests) handle(root, request);
    // The reply has to arrive in the same call as the query. If no OfferReply has moved the phase
    // to Offering by now, the record is dropped and its file removed.
    if (std::exchange(awaiting_reply_, false) && phase_ != Phase::Offering) {
        drop("the application does not offer it back");
    }
    follow_export(root);
    return requests;
}

void ContinuityService::leave_on_exit(widget::Widget& root, crdt::Document& doc) {
    // A call joined since the last frame is announced first, so that it can be left.
    (void)after_frame(root, doc);
    // An offer still unanswered at exit returns here with its file in place, so it is made again
    // at the next start.
    if (phase_ != Phase::Live && phase_ != Phase::Accepting) return;
    // The sync lets the widget act on the Leave. The second after_frame() then sees either an End
    // request or an empty export, and both lead to forget().
    deliver(root, ContinuityEvent{Leave{stored_->target}});
    root.sync(doc);
    (void)after_frame(root, doc);
    // A widget that stays in the call still had a clean exit: the call is not offered again.
    if (stored_ && phase_ != Phase::Idle) forget();
}

void ContinuityService::offer_stored(widget::Widget& root, crdt::Document& doc) {
    if (!file_) return;
    std::error_code error;
    if (!std::filesystem::exists(*file_, error)) return;
    std::ifstream in(*file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that cannot be opened or read stays on disk, whereas a damaged record is removed
    // through drop().
    if (!in) {
        log::warning("stored call unreadable", {{"file", file_->string()}});
        return;
    }
    auto decoded = decode_stored_call(text.str());
    if (!decoded.ok()) return drop("damaged", decoded.message());
    StoredCall call = std::move(decoded).value();
    if (call.application_id != application_id_)
        return drop("of another application", call.application_id);
    auto* continuation = root.as_continuation_hooks();
    // Both sets of hooks are needed: one imports the payload, the other receives the offer and
    // sends the reply.
    if (continuation == nullptr || root.as_runtime_message_hooks() == nullptr) {
        return drop("the application takes no calls back");
    }
    // The widget checks the call against its own document (the channel may be gone).
    if (!continuation->import_continuation(call.payload, doc))
        return drop("refused by the application");
    // Set before the messages go out, since the references below point into it. The phase stays
    // Idle until the reply arrives, so follow_export() leaves the call alone meanwhile.
    stored_ = std::move(call);
    const Announce& a = stored_->announcement;
    const std::string& target = stored_->target;
    deliver(root,
            ContinuityEvent{Offer{target, a.name_space, a.channel_id, a.workspace_id, a.flags}});
    deliver(root, ContinuityEvent{OfferQuery{target, kPromptItems}});
    // The prompt shows once the widget answers the query (read with the requests below).
    awaiting_reply_ = true;
}

void ContinuityService::handle(widget::Widget& root, const RuntimeRequest& request) {
    std::visit(
        [&](const auto& message) {
            using T = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<T, Announce>) {
                auto* continuation = root.as_continuation_hooks();
                // Exported at the moment of the announcement, so that flags and payload describe
                // the same call. Without a payload nothing is kept, the phase stays as it was and
                // no Announced status is sent.
                auto payload = continuation ? continuation->export_continuation() : std::nullopt;
                if (!payload) {
                    log::warning("announced call has no continuation; not kept");
                    return;
                }
                // A re-announcement of the call being followed keeps its target.
                bool same_call = stored_ && (phase_ == Phase::Live || phase_ == Phase::Accepting);
                // An announcement made while the offer is unanswered is a different call: it gets
                // a fresh target and replaces the stored one. The target is copied because keep()
                // overwrites stored_.
                std::string target = same_call ? stored_->target : new_target();
                prompt_->hide();  // the user is in a call again, whichever
                keep({request.application_id, target, message, std::move(*payload)});
                phase_ = Phase::Live;
                // Lets follow_export() ask again at the next change of the payload.
                reannounce_asked_ = false;
                deliver(root, ContinuityStatus{ContinuityStatus::Kind::Announced, target});
            } else if constexpr (std::is_same_v<T, OfferReply>) {
                // A reply is taken only in the after_frame() that sent the query, and only for the
                // stored target; a late or foreign one is ignored.
                if (!awaiting_reply_ || !stored_ || message.target != stored_->target) return;
                const Announce& a = stored_->announcement;
                prompt_->show("Rejoin the call in " + (a.label.empty() ? a.channel_id : a.label) +
                              "?");
                phase_ = Phase::Offering;
            } else if constexpr (std::is_same_v<T, Confirm>) {
                // Until this arrives, or a fresh Announce does, changes of the payload are not
                // acted upon.
                if (stored_ && message.target == stored_->target && phase_ == Phase::Accepting)
                    phase_ = Phase::Live;
            } else if constexpr (std::is_same_v<T, End>) {
                if (stored_ && message.target == stored_->target) forget();
            }
        },
        request.message);
}

// Takes the widget's export as the sign that the call goes on: no export means it is over, and a
// different one means the kept record is out of date.
void ContinuityService::follow_export(widget::Widget& root) {
    if (!stored_ || (phase_ != Phase::Live && phase_ != Phase::Accepting)) return;
    auto* continuation = root.as_continuation_hooks();
    auto payload = continuation ? continuation->export_continuation() : std::nullopt;
    if (!payload) {
        // The user left or the call was ended: nothing to keep, and the next call may be
        // announced.
        if (phase_ == Phase::Accepting)
            log::warning("offered call was not taken up", {{"target", stored_->target}});
        deliver(root, ContinuityEvent{Unannounce{stored_->target}});
        forget();
        return;
    }
    // The flags changed (mute, camera, share): the widget announces the call afresh, so that
    // the kept announcement and export stay one call.
    if (phase_ == Phase::Live && *payload != stored_->payload && !reannounce_asked_) {
        // Without this flag every frame would send another Unannounce until the new Announce is
        // handled. The phase stays Live meanwhile, which is why that Announce keeps its target.
        reannounce_asked_ = true;
        deliver(root, ContinuityEvent{Unannounce{stored_->target}});
    }
}

// The copy in memory is set first, so the call is followed even when there is no file or the write
// fails.
void ContinuityService::keep(StoredCall call) {
    stored_ = std::move(call);
    if (!file_) return;
    std::string text = encode_stored_call(*stored_);
    std::error_code error;
    // The error is not looked at here: if the directory cannot be made, the write below fails and
    // is logged.
    std::filesystem::create_directories(file_->parent_path(), error);
    auto written = base::write_file_atomic(
        *file_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written.ok()) log::warning("announced call not kept", {{"error", written.message()}});
}

// The one way back to Idle, clearing both waiting flags and the prompt along with the record.
// Anything that still needs the target must use it before this call. Removing a file that does not
// exist is not an error, so no warning follows from that.
void ContinuityService::forget() {
    stored_.reset();
    phase_ = Phase::Idle;
    awaiting_reply_ = false;
    reannounce_asked_ = false;
    prompt_->hide();
    if (!file_) return;
    std::error_code error;
    std::filesystem::remove(*file_, error);
    if (error) log::warning("stored call not removed", {{"error", error.message()}});
}

void ContinuityService::drop(std::string_view reason, std::string detail) {
    std::vector<std::pair<std::string, std::string>> fields = {{"reason", std::string(reason)}};
    if (!detail.empty()) fields.emplace_back("detail", std::move(detail));
    if (file_) fields.emplace_back("file", file_->string());
    log::warning("stored call dropped", std::move(fields));
    forget();
}

}  // namespace pelk_ui::continuity
