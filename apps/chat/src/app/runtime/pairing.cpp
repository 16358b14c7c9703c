/*
 * Carries a pairing command from one process to the running chat and prints what comes back.
 * run_pairing_command turns the flag into one JSON line with a kind and a payload, sends it over
 * the agents' socket and derives the exit code from the reply. In the running chat, the handlers
 * of pairing_request_handlers pass the request to serve_pairing, which asks the running sync
 * service. chat_sync_hooks stands apart from that path: through it the sync service tests
 * membership, admits a device and collects blob keys from the document.
 */
#include "app/runtime/pairing.hpp"

#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "app/runtime/agent_socket.hpp"
#include "base/hex.hpp"
#include "doc/identity.hpp"
#include "doc/ids.hpp"
#include "doc/paths.hpp"
#include "doc/readers.hpp"
#include "doc/writers.hpp"

namespace app {
namespace {

constexpr std::string_view kInvite = "sync.invite";
constexpr std::string_view kJoin = "sync.join";
constexpr std::string_view kPeers = "sync.peers";

// The id the chat gives the person of a device key.
std::string person_id(const doc_sync::PublicKey& key) {
    // The first 8 key bytes become 16 hex digits after "u_". Both is_member and admit go through
    // here; if they derived the id differently, an admitted device would not be found again.
    return "u_" + base::hex_lower(std::span<const std::uint8_t>(key.data(), 8));
}

std::string peers_text(const std::vector<doc_sync::PeerStatus>& peers) {
    if (peers.empty()) return "no paired devices";
    std::string out;
    for (auto& p : peers) {
        char when[32] = "never";
        // A time of zero or less keeps the initial "never"; otherwise the time is written in UTC,
        // hence the trailing Z.
        if (p.last_seen > 0) {
            std::time_t t = p.last_seen;
            std::tm tm{};
            gmtime_r(&t, &tm);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%SZ", &tm);
        }
        // The break goes before a row, so the text has no trailing newline; the command adds that
        // when it prints.
        if (!out.empty()) out += "\n";
        out += p.key + "  " + (p.name.empty() ? "(unnamed)" : p.name) + "  last seen " + when +
               "  " + (p.connected ? "connected" : "not connected");
    }
    return out;
}

}  // namespace

namespace {

AgentReply serve_pairing(std::string_view kind, std::string_view body, const AgentAnswer& answer) {
    auto* sync = doc_sync::running_service();
    if (!sync) return {"document sync is not running in this chat"};
    if (kind == kInvite) return {sync->invite()};
    if (kind == kPeers) return {peers_text(sync->peers())};
    // What remains is a join. Text that does not parse and JSON that is not a string both throw
    // from this one statement and share the error below.
    std::string ticket;
    try {
        ticket = nlohmann::json::parse(body).get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return {"malformed request: the ticket must be a JSON string"};
    }
    // The callback copies answer because it can run after this function has returned, when the
    // reference parameter may no longer be valid.
    sync->join(ticket, [answer](std::string text) { answer(std::move(text)); });
    AgentReply later;
    // Tells the caller that the text comes through answer and not in this reply.
    later.later = true;
    return later;
}

}  // namespace

std::vector<std::pair<std::string, AgentRequestHandler>> pairing_request_handlers() {
    std::vector<std::pair<std::string, AgentRequestHandler>> out;
    for (std::string_view kind : {kInvite, kJoin, kPeers}) {
        // The lambda keeps a view of the kind, which stays valid because it points into a string
        // literal.
        out.emplace_back(
            std::string(kind),
            [kind](ChatApp&, crdt::Document&, std::string_view payload, const AgentAnswer& answer) {
                return serve_pairing(kind, payload, answer);
            });
    }
    return out;
}

bool is_pairing_command(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == "--invite" || args[0] == "--join" || args[0] == "--peers");
}

int run_pairing_command(const std::vector<std::string>& args) {
    // Reads the first argument without a check, so call this after is_pairing_command has returned
    // true.
    const std::string& flag = args[0];
    bool join = flag == "--join";
    if ((join && args.size() != 2) || (!join && args.size() != 1)) {
        std::fprintf(stderr, "usage: pelk-chat --invite | --join TICKET | --peers\n");
        return 2;
    }
    auto fail = [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        return 1;
    };
    auto dir = doc::data_dir();
    if (!dir) return fail("no data directory: set PELK_CHAT_DATA");
    auto socket = agent_socket_path(*dir);
    if (!socket) return fail("no private runtime directory for the chat's socket");
    std::string kind = flag == "--invite" ? std::string(kInvite)
                       : join             ? std::string(kJoin)
                                          : std::string(kPeers);
    // Dumping the ticket quotes and escapes it, giving the JSON string serve_pairing expects; the
    // other two flags send null.
    std::string payload = join ? nlohmann::json(args[1]).dump() : "null";
    std::string line =
        nlohmann::json{{"kind", kind}, {"payload", nlohmann::json::parse(payload)}}.dump();
    bool not_running = false;
    auto reply = send_agent_line(*socket, line, not_running);
    if (!reply.ok()) {
        if (not_running)
            return fail("no pelk-chat is running for " + dir->string() + ": start it first");
        return fail("cannot reach the running chat: " + reply.message());
    }
    std::printf("%s\n", reply->c_str());
    std::fflush(stdout);
    // Error texts of the handler arrive as ordinary replies, so success of a join or an invite has
    // to be read from the text itself.
    if (flag == "--join") return *reply == "ok" ? 0 : 1;
    if (flag == "--invite") return reply->rfind("pelk-invite:", 0) == 0 ? 0 : 1;
    return 0;
}

doc_sync::SyncHooks chat_sync_hooks() {
    doc_sync::SyncHooks hooks;
    hooks.is_member = [](crdt::Document& doc, const doc_sync::PublicKey& key) {
        for (auto& person : doc::read_people(doc))
            if (person.id == person_id(key)) return true;
        return false;
    };
    hooks.admit = [](crdt::Document& doc, const doc_sync::PublicKey& key, const std::string& name) {
        std::string shown = name.empty() ? doc::local_display_name() : name;
        (void)doc::upsert_person(
            doc, person_id(key), shown, doc::local_initials(shown),
            doc::color_index(std::span<const std::uint8_t>(key.data(), key.size())),
            doc::PresenceStatus::Offline);
    };
    hooks.blob_references = [](crdt::Document& doc) {
        std::vector<std::string> keys;
        // Keys are gathered without removing repeats: two messages that share a blob yield its key
        // twice.
        for (auto& channel : doc::read_channels(doc))
            for (auto& message : doc::read_messages(doc, channel.id))
                if (message.attachment)
                    std::visit([&](auto& a) { keys.push_back(a.blob); }, message.attachment->value);
        return keys;
    };
    return hooks;
}

}  // namespace app
