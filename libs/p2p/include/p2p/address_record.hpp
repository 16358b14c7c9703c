#pragma once
// Where an endpoint can be reached, as the compact JSON the chat puts in its tickets:
// {"id":"<key>","addrs":[{"Ip":"192.0.2.7:4433"},...]}. "Relay" and "Custom" entries are
// accepted when read and dropped: nothing here can use them.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "p2p/endpoint_id.hpp"

namespace p2p {

struct AddressRecord {
    EndpointId id;
    std::vector<std::string> ip_addrs;  // "a.b.c.d:port" or "[v6]:port"
    bool operator==(const AddressRecord&) const = default;
};

std::string to_json(const AddressRecord& record);
base::Result<AddressRecord> address_record_from_json(std::string_view text);

}  // namespace p2p
