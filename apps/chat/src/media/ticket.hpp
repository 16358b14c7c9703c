#pragma once
// Reading a member's connection ticket for the check of who may send.

#include <optional>
#include <string>

namespace media {

// The endpoint id (the "id" of the address record) a peer-to-peer ticket names; none for
// the loopback ticket and anything else that is not an address record. A received frame's
// endpoint id must equal this for the member it claims to come from.
std::optional<std::string> ticket_endpoint_id(const std::string& ticket);

}  // namespace media
