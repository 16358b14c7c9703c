// The agents' requests on the UI side: reading a request line, the handlers of the request
// kinds, and serving the requests waiting at the socket.

#include <map>
#include <mutex>

#include "actions/chat_action_decoder.hpp"
#include "actions/chat_doc_action.hpp"
#include "app/chat_app.hpp"
#include "app/runtime/agent_socket.hpp"
#include "app/runtime/pairing.hpp"
#include "doc/checks.hpp"
#include "model/chat_action.hpp"
#include "model/json/value.hpp"
#include "pelk_ui/log.hpp"
#include "vesk/blobstore.hpp"

namespace app {
namespace {

// Turns {"kind":"a","payload":{"x":1}} into the kind a and the payload text {"x":1}. The two keys
// may come in either order, and any other key is refused.
base::Result<ParsedAgentRequest> parse_envelope(std::string_view line) {
    auto envelope = model::json::parse(line);
    if (!envelope.ok()) return base::error("malformed request: not one JSON value");
    if (envelope->kind != model::json::Value::Kind::Object)
        return base::error("malformed request: expected an object");
    // The reader keeps every member in input order, so a repeated envelope key is an error, and
    // the payload goes to its handler exactly as sent (its own checks, duplicate keys among
    // them, still apply).
    std::optional<std::string> kind;
    std::optional<std::string> payload;
    for (const model::json::Member& member : envelope->members) {
        const model::json::Value& value = member.value;
        if (member.key == "kind") {
            if (kind) return base::error("malformed request: duplicate key \"kind\"");
            if (value.kind != model::json::Value::Kind::String)
                return base::error("malformed request: \"kind\" must be a string");
            kind = value.text;
        } else if (member.key == "payload") {
            if (payload) return base::error("malformed request: duplicate key \"payload\"");
            // The offsets count from the start of the line that was parsed, so they must be
            // applied to that same line. The copy lets the payload outlive the line, which belongs
            // to the connection's buffer.
            payload =
                std::string(line.substr(value.source_begin, value.source_end - value.source_begin));
        } else {
            return base::error("malformed request: unknown key \"" + member.key + "\"");
        }
    }
    // Checked after the loop because the order of keys is free; an empty object is told about the
    // missing kind first.
    if (!kind) return base::error("malformed request: missing \"kind\"");
    if (!payload) return base::error("malformed request: missing \"payload\"");
    return ParsedAgentRequest{std::move(*kind), std::move(*payload)};
}

// The socket thread asks whether a kind exists while the UI thread looks up handlers, so each
// access to the map takes the mutex. The transparent comparison allows a lookup by string_view
// without building a string.
struct Kinds {
    std::mutex mutex;
    std::map<std::string, AgentRequestHandler, std::less<>> handlers;

    Kinds() {
        handlers.emplace(std::string(model::CHAT_ACTION_KIND), apply_agent_request);
        // A pairing handler with the same kind as an earlier entry replaces it.
        for (auto& [kind, handler] : pairing_request_handlers())
            handlers.insert_or_assign(kind, handler);
    }
};

// Built on first use, which the language makes safe across threads, so the constructor needs no
// lock and a kind may be registered during static initialization.
Kinds& kinds() {
    static Kinds k;
    return k;
}

// Returns a copy, so the lock is released before the handler runs: a handler may itself register a
// kind without deadlock, and replacing an entry does not disturb one that is running.
std::optional<AgentRequestHandler> handler_of(std::string_view kind) {
    std::lock_guard lock(kinds().mutex);
    auto found = kinds().handlers.find(kind);
    if (found == kinds().handlers.end()) return std::nullopt;
    return found->second;
}

// Hands out a reference to the shared slot, so decoder_mutex has to be held for as long as that
// reference is used.
std::shared_ptr<const pelk_actions::ActionDecoder>& decoder_slot() {
    static std::shared_ptr<const pelk_actions::ActionDecoder> slot;
    return slot;
}
std::mutex& decoder_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference points into the attachment and must not outlive it. Every kind of attachment needs
// a blob member, or this does not compile.
const std::string& blob_of(const model::Attachment& attachment) {
    return std::visit([](const auto& kind) -> const std::string& { return kind.blob; },
                      attachment.value);
}

}  // namespace

// The document's own checks come first, then the attachment of a message to be sent. An empty
// result means that neither objects.
std::optional<std::string> request_refusal(const crdt::Document& doc,
                                           const model::ChatAction& action) {
    if (auto refusal = doc::refusal(doc, action)) return refusal;
    const auto* send = std::get_if<model::ChatAction::SendMessage>(&action.value);
    // A blob still being written counts as held: it is there once the write ends.
    if (send && send->attachment &&
        vesk::blobstore::state(blob_of(*send->attachment)) == vesk::blobstore::BlobState::Missing)
        return "the message was not sent: the attachment's file is not stored on this device";
    return std::nullopt;
}

base::Result<ParsedAgentRequest> parse_agent_request(std::string_view line) {
    // A byte order mark is itself valid UTF-8, so the next check would let it through. On a line
    // shorter than three bytes substr just returns what there is.
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
        return base::error("malformed request: a byte order mark is not allowed");
    if (!base::is_valid_utf8(line)) return base::error("malformed request: not UTF-8");
    return parse_envelope(line);
}

// A later registration under the same kind wins; requests already waiting get the new handler,
// since it is looked up when they are served.
void register_agent_request_kind(std::string kind, AgentRequestHandler handler) {
    std::lock_guard lock(kinds().mutex);
    kinds().handlers.insert_or_assign(std::move(kind), std::move(handler));
}

// The socket thread asks this before it queues a request, so an unknown kind is answered there
// without waiting for the UI thread.
bool is_agent_request_kind(std::string_view kind) {
    std::lock_guard lock(kinds().mutex);
    return kinds().handlers.find(kind) != kinds().handlers.end();
}

// Passing null brings the default back, because registered_decoder fills an empty slot. A decode
// in progress keeps the old decoder alive through its own shared pointer.
void use_registered_decoder(std::shared_ptr<const pelk_actions::ActionDecoder> decoder) {
    std::lock_guard lock(decoder_mutex());
    decoder_slot() = std::move(decoder);
}

std::shared_ptr<const pelk_actions::ActionDecoder> registered_decoder() {
    std::lock_guard lock(decoder_mutex());
    if (!decoder_slot()) {
        decoder_slot() = std::make_shared<const actions::ChatActionDecoder>(
            std::string(model::CHAT_ACTION_KIND));
    }
    return decoder_slot();
}

// Decoding, the type check, the write permission and request_refusal all come before the dispatch,
// so a request stopped by one of them has changed nothing. The answer callback stays unused
// because the result is known on return.
AgentReply apply_agent_request(ChatApp& app, crdt::Document& doc, std::string_view payload,
                               const AgentAnswer&) {
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                        payload.size());
    auto decoded = registered_decoder()->decode(bytes);
    if (!decoded.ok()) return {decoded.error().display()};
    // A registered decoder may produce other action types; the cast then gives null and the
    // request is refused.
    const auto* typed = dynamic_cast<const actions::ChatDocAction*>(decoded.value().get());
    if (!typed) return {pelk_actions::ActionError::refused("not a chat action").display()};
    // Agents act with the user's permissions, like every other change.
    if (!app.can_write())
        return {pelk_actions::ActionError::refused("the workspace is read-only").display()};
    // An action on a missing target would change nothing, or write a wrong one: the agent
    // hears why, and nothing is applied.
    if (auto refusal = request_refusal(doc, typed->action()))
        return {pelk_actions::ActionError::refused(*refusal).display()};
    auto done = app.dispatch_action_from(doc, typed->action(), "agent");
    if (!done.ok()) return {done.error().display()};
    return {"ok", true};
}

// Runs until the queue is empty. Each claimed request is answered at once, held until the next
// save, or left to its handler to answer later.
void serve_agent_requests(ChatApp& app, crdt::Document& doc, AgentSocket& socket) {
    while (auto request = socket.take_request()) {
        // A claim fails when the socket has already dropped the request, after a timeout or
        // because the client left. Running it anyway would contradict the reply that nothing was
        // applied.
        if (!request->claim()) continue;
        app.state_changed = true;  // an answered request may change what the window shows
        // After a failed save no request reaches its handler until document_saved reports success
        // and clears the failure.
        if (app.save_failure) {
            request->answer("refused: the document cannot be saved (" + *app.save_failure +
                            "); nothing was applied");
            continue;
        }
        auto handler = handler_of(request->kind());
        AgentReply reply;
        try {
            // The callback owns a copy of the request, so a handler can keep it beyond this loop.
            // Copies share one exchange, and only the first answer given through any of them is
            // sent.
            AgentAnswer answer = [later = *request](std::string text) mutable {
                later.answer(std::move(text));
            };
            reply = handler
                        ? (*handler)(app, doc, request->payload(), answer)
                        : AgentReply{
                              pelk_actions::ActionError::unknown_type(request->kind()).display()};
        } catch (const std::exception& e) {
            // An exception becomes this request's reply, so the requests behind it are still
            // served.
            pelk_ui::log::warning("agent request failed",
                                  {{"kind", request->kind()}, {"error", e.what()}});
            reply = {std::string("failed: ") + e.what()};
        }
        if (reply.later) continue;
        if (reply.after_save) {
            // The client hears of success only once the change is stored; document_saved sends the
            // text kept here.
            app.agent_replies_after_save.push_back({std::move(*request), std::move(reply.text)});
        } else {
            request->answer(std::move(reply.text));
        }
    }
}

// Settles all replies held since the last report: with their own text after a successful save,
// otherwise with the error and the notice that the change exists only in the running chat.
void ChatApp::document_saved(const pelk_ui::widget::SaveReport& report) {
    if (report.saved) {
        save_failure.reset();
    } else {
        save_failure = report.error;
    }
    for (auto& [request, text] : agent_replies_after_save) {
        request.answer(report.saved ? std::move(text)
                                    : "not saved: the change is in the running chat, but the "
                                      "document cannot be saved (" +
                                          report.error + "); saving is retried");
    }
    // The requests have had their one answer, so the next report must not find them again.
    agent_replies_after_save.clear();
}

}  // namespace app
