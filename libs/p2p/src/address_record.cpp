/*
 * Writes an address record as compact JSON and reads one back. The writer emits the id as text and
 * wraps each address in a one-key object tagged "Ip". The reader parses first, then checks the
 * shape from the outside in: the object, the id, the list, the entries. The first failure ends the
 * reading with an error, so a caller gets a whole record or none.
 */
#include "p2p/address_record.hpp"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "socket_address.hpp"

namespace p2p {
namespace {

using ordered = nlohmann::ordered_json;

// nlohmann keeps the last of duplicate keys; a record with two "id"s is refused instead.
base::Result<nlohmann::json> parse_without_duplicates(std::string_view text) {
    // One set per object still open, innermost last. The same key may therefore recur in siblings:
    // [{"Ip":"a"},{"Ip":"b"}] passes, while {"id":1,"id":2} does not.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    auto cb = [&](int /*depth*/, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using E = nlohmann::json::parse_event_t;
        if (event == E::object_start)
            keys.emplace_back();
        else if (event == E::object_end && !keys.empty())
            keys.pop_back();
        else if (event == E::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second)
            duplicate = true;
        // True keeps the value; a duplicate is only noted here and reported once parsing is over.
        return true;
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), cb, false);
    if (doc.is_discarded()) return base::error("address record is not JSON");
    if (duplicate) return base::error("address record has a duplicate key");
    return doc;
}

}  // namespace

std::string to_json(const AddressRecord& record) {
    ordered doc = ordered::object();
    doc["id"] = record.id.to_text();
    ordered addrs = ordered::array();
    for (const auto& a : record.ip_addrs) addrs.push_back(ordered{{"Ip", a}});
    doc["addrs"] = std::move(addrs);
    // With the replace handler, invalid UTF-8 in an address becomes a replacement character; the
    // default handler would throw.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Result<AddressRecord> address_record_from_json(std::string_view text) {
    TRY_ASSIGN(nlohmann::json doc, parse_without_duplicates(text));
    if (!doc.is_object()) return base::error("address record is not an object");
    auto id = doc.find("id");
    auto addrs = doc.find("addrs");
    if (id == doc.end() || !id->is_string()) return base::error("address record has no id");
    if (addrs == doc.end() || !addrs->is_array()) return base::error("address record has no addrs");
    AddressRecord record;
    TRY_ASSIGN(record.id, EndpointId::from_text(id->get<std::string>()));
    for (const auto& entry : *addrs) {
        // The single key names the kind, so a second one would make the entry ambiguous.
        if (!entry.is_object() || entry.size() != 1)
            return base::error("address entry is not an object with one key");
        auto first = entry.begin();
        const std::string kind = first.key();
        const nlohmann::json& value = first.value();
        if (kind == "Ip") {
            if (!value.is_string()) return base::error("Ip address is not text");
            std::string addr = value.get<std::string>();
            // Parsing is only a check here; the record keeps the text as it was written.
            if (!parse_socket_address(addr))
                return base::error("Ip address does not parse: " + addr);
            record.ip_addrs.push_back(std::move(addr));
        } else if (kind == "Relay") {
            // Relay and Custom entries are checked for shape and then dropped. A record holding
            // nothing else is still accepted, with an empty ip_addrs.
            if (!value.is_string()) return base::error("Relay address is not text");
        } else if (kind == "Custom") {
            if (!value.is_object() || !value.contains("id") || !value.contains("data"))
                return base::error("Custom address lacks id or data");
        } else {
            return base::error("unknown address kind: " + kind);
        }
    }
    return record;
}

}  // namespace p2p
