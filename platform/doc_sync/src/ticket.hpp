#pragma once
// Invitation tickets: one line, "pelk-invite:" and the base64url of compact JSON naming the
// inviter's key and addresses (the endpoint's address record), a one-time secret and when the
// ticket expires.

#include <array>
#include <cstdint>
#include <string>

#include "base/result.hpp"
#include "p2p/address_record.hpp"

namespace doc_sync {

struct Ticket {
    p2p::AddressRecord inviter;
    std::array<std::uint8_t, 32> secret{};
    std::int64_t expires = 0;  // unix seconds
    bool operator==(const Ticket&) const = default;
};

std::string encode_ticket(const Ticket& ticket);
base::Result<Ticket> decode_ticket(const std::string& text);

}  // namespace doc_sync
