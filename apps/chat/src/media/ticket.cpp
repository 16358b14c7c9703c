/*
 * Parses a ticket as an address record and returns its id as text.
 */
#include "media/ticket.hpp"

#include "p2p/address_record.hpp"

namespace media {

std::optional<std::string> ticket_endpoint_id(const std::string& ticket) {
    auto record = p2p::address_record_from_json(ticket);
    if (!record.ok()) return std::nullopt;
    return record->id.to_text();
}

}  // namespace media
